#include "format/plain_fields.h"

#include <cstring>

#include <fmt/compile.h>
#include <fmt/format.h>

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
        out.append(digits.data(), digits.data() + digits.size());
        return true;
    }
    case VT_INT64: {
        fmt::format_int digits(static_cast<long long>(vyx_payload_int64(v)));
        out.append(digits.data(), digits.data() + digits.size());
        return true;
    }
    case VT_REAL:
        // Booleans are reals too and print as their number, as in the general path.
        fmt::format_to(fmt::appender(out), FMT_COMPILE("{}"), vyx_payload_real(v));
        return true;
    case VT_STRING: {
        const char* s = VYX_AsString(v);
        out.append(s, s + std::strlen(s));
        return true;
    }
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        const char* s = block ? block->text : "";
        out.append(s, s + std::strlen(s));
        return true;
    }
    default:
        return false;
    }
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
    while (p != end) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            // A whole narrow character: a brace as its second byte is part of the text.
            p += narrow_char_size(std::string_view(p, static_cast<size_t>(end - p)), 0);
            continue;
        }
        if (c != '{' && c != '}') {
            ++p;
            continue;
        }
        if (c == '}' || p + 1 == end || p[1] != '}' || next >= count) return give_up();
        out.append(literal, p);
        if (!append_value(&values[next++], out)) return give_up();
        p += 2;
        literal = p;
    }
    out.append(literal, end);
    return true;
}

}  // namespace vyx::text
