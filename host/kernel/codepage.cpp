// iconv-based conversions.
#include "kernel/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace vyx::kernel {
namespace {

const char* iconv_name(Encoding e) {
    switch (e) {
    case Encoding::Mbcs: return "GB18030";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16LE";
    }
    return "UTF-8";
}

size_t unit_size(Encoding e) { return e == Encoding::Utf16 ? 2 : 1; }

// One conversion descriptor for the length of a call. glibc keeps the loaded conversion modules,
// so opening one is cheap, and no per-thread state outlives its thread.
class Converter {
public:
    // iconv_open takes the target encoding first and the source second, hence the swapped order.
    Converter(Encoding from, Encoding to) : cd_(iconv_open(iconv_name(to), iconv_name(from))) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as the value -1, not as null.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() { return cd_; }

private:
    iconv_t cd_;
};

void append_replacement(Encoding to, std::string& out) {
    // The explicit length 2 keeps the zero high byte of the little-endian unit, which a plain C
    // string append would drop.
    if (to == Encoding::Utf16) out.append("?\0", 2);
    else out.push_back('?');
}

}  // namespace

// Converts in rounds through a fixed buffer. When it returns false because of bad input in strict
// mode, out still holds the text converted before the bad place.
bool convert_text(Encoding from, Encoding to, const void* in, size_t bytes, std::string& out,
                  bool lenient) {
    out.clear();
    if (bytes == 0) return true;
    if (!in) return false;
    Converter converter(from, to);
    if (!converter.valid()) return false;
    iconv_t cd = converter.get();

    char* src = const_cast<char*>(static_cast<const char*>(in));
    size_t left = bytes;
    char buffer[4096];
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        // The buffer filled up. iconv has already moved src and left past what it converted, so
        // the next round carries on from there.
        if (errno == E2BIG) continue;
        // EILSEQ: an invalid sequence; EINVAL: the input ends inside a sequence.
        if (!lenient) return false;
        append_replacement(to, out);
        // Skips one unit, not the whole bad sequence, so one damaged character can give several
        // question marks. The minimum covers UTF-16 input of odd length, where a single byte is
        // left.
        size_t skip = std::min(left, unit_size(from));
        src += skip;
        left -= skip;
        // Puts the descriptor back into its initial state, so the bad sequence does not affect
        // what follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    // A call without input writes out anything the descriptor still holds back.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return true;
}

std::string utf16_to_mbcs_lenient(const char16_t* text, size_t units) {
    std::string out;
    convert_text(Encoding::Utf16, Encoding::Mbcs, text, units * 2, out, true);
    return out;
}

std::u16string mbcs_to_utf16_lenient(const char* text, size_t length) {
    std::string bytes;
    convert_text(Encoding::Mbcs, Encoding::Utf16, text, length, bytes, true);
    // Two bytes make one unit: 6 converted bytes give 3 units. The bytes are copied as they are,
    // which relies on a little-endian host.
    std::u16string out(bytes.size() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string mbcs_to_utf8_lenient(const char* text, size_t length) {
    std::string out;
    convert_text(Encoding::Mbcs, Encoding::Utf8, text, length, out, true);
    return out;
}

}  // namespace vyx::kernel
