#include "format/plain_fields.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "format/host_text_args.h"
#include "format/narrow_chars.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::text {
namespace {

// Writes one value as an empty spec formats it; false for a type the general path handles.
bool append_value(const TObject* v, TextBuffer& out) {
    switch (v->type) {
    case VT_INT: {
        fmt::format_int digits(vyx_payload_int(v));
        put_text(out, digits.data(), digits.size());
        return true;
    }
    case VT_INT64: {
        fmt::format_int digits(static_cast<long long>(vyx_payload_int64(v)));
        put_text(out, digits.data(), digits.size());
        return true;
    }
    case VT_REAL: {
        // Booleans are reals too and print as their number, as in the general path.
        char digits[64];
        char* end = fmt::format_to(digits, FMT_COMPILE("{}"), vyx_payload_real(v));
        put_text(out, digits, static_cast<size_t>(end - digits));
        return true;
    }
    case VT_STRING: {
        const char* s = narrow_chars(v);
        put_text(out, s, std::strlen(s));
        return true;
    }
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        const char* s = block ? block->text : "";
        put_text(out, s, std::strlen(s));
        return true;
    }
    default:
        return false;
    }
}

// The bytes of w the scan stops at, as the high bit of each such byte: braces, and bytes of
// double-byte characters. The lowest marked byte is exact (marks above it may not be).
inline uint64_t stop_marks(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto equal_to = [&](uint64_t c) {
        const uint64_t x = w ^ (ones * c);
        return (x - ones) & ~x & highs;
    };
    return (w & highs) | equal_to('{') | equal_to('}');
}

// The same bytes one at a time, for the last few bytes.
constexpr std::array<bool, 256> kStops = [] {
    std::array<bool, 256> stops{};
    stops['{'] = stops['}'] = true;
    for (int c = 0x80; c < 256; ++c) stops[static_cast<size_t>(c)] = true;
    return stops;
}();

// The first byte at or after p that is a brace or not ASCII, or end. Eight bytes are looked at
// a time, the first byte of the text in the lowest byte of the word; a rest of 4 to 7 bytes is
// read as two overlapping 4-byte pieces into one word whose unused high bytes are zero (zero is
// no stop, and a mark never appears below the first real one).
inline const char* next_stop(const char* p, const char* end) {
    static_assert(std::endian::native == std::endian::little, "bytes are read as little-endian words");
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (const uint64_t marks = stop_marks(w)) return p + (__builtin_ctzll(marks) >> 3);
    }
    if (const auto rest = static_cast<size_t>(end - p); rest >= 4) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, end - 4, 4);
        const uint64_t w = low | static_cast<uint64_t>(high) << (8 * (rest - 4));
        const uint64_t marks = stop_marks(w);
        return marks ? p + (__builtin_ctzll(marks) >> 3) : end;
    }
    while (p != end && !kStops[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace

bool format_plain_fields(std::string_view format, const TObject* values, int count, TextBuffer& out) {
    const size_t start = out.size();
    const char* p = format.data();
    const char* end = p + format.size();
    const char* literal = p;  // start of the text not yet copied
    int next = 0;
    auto give_up = [&] {
        out.resize(start);
        return false;
    };
    while ((p = next_stop(p, end)) != end) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            // A whole narrow character: a brace as its second byte is part of the text.
            p += narrow_char_size(std::string_view(p, static_cast<size_t>(end - p)), 0);
            continue;
        }
        if (c == '}' || p + 1 == end || p[1] != '}' || next >= count) return give_up();
        put_text(out, literal, static_cast<size_t>(p - literal));
        if (!append_value(&values[next++], out)) return give_up();
        p += 2;
        literal = p;
    }
    put_text(out, literal, static_cast<size_t>(end - literal));
    return true;
}

}  // namespace vyx::text
