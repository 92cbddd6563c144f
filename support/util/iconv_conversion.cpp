#include "util/iconv_conversion.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace vyx::detail {
namespace {

constexpr const char* kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE"
                                                                                 : "UTF-16BE";

// One iconv descriptor, opened on first use by the owning thread (descriptors carry shift state
// and must not be shared between threads).
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

iconv_t descriptor(Conversion conversion) {
    thread_local IconvHandle to_gb(/*to=*/"GB18030", /*from=*/kUtf16Native);
    thread_local IconvHandle from_gb(/*to=*/kUtf16Native, /*from=*/"GB18030");
    const IconvHandle& h = conversion == Conversion::Utf16ToGb18030 ? to_gb : from_gb;
    if (!h.valid()) return reinterpret_cast<iconv_t>(-1);
    iconv(h.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return h.get();
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Input bytes to skip and the replacement to write when the converter rejects the input at `in`.
size_t bad_input_length(Conversion conversion, const char* in, size_t left) {
    if (conversion == Conversion::Gb18030ToUtf16) return 1;
    if (left < 2) return left;
    char16_t first;
    std::memcpy(&first, in, 2);
    if (left >= 4 && is_high_surrogate(first)) {
        char16_t second;
        std::memcpy(&second, in + 2, 2);
        if (is_low_surrogate(second)) return 4;  // a whole code point GB18030 cannot take
    }
    return 2;
}

void append_replacement(Conversion conversion, std::string& out, size_t& used) {
    if (conversion == Conversion::Utf16ToGb18030) {
        out[used++] = '?';
    } else {
        const char16_t fffd = 0xFFFD;
        std::memcpy(&out[used], &fffd, 2);
        used += 2;
    }
}

}  // namespace

bool iconv_convert(Conversion conversion, const char* in, size_t n, std::string& out, bool replace) {
    out.clear();
    if (n == 0) return true;
    iconv_t cd = descriptor(conversion);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;

    // GB18030 takes at most 4 bytes per UTF-16 unit (2 input bytes); UTF-16 takes at most 2 bytes
    // per GB18030 byte. The loop grows the buffer should that ever fall short.
    out.resize(n * 2 + 8);
    size_t used = 0;
    char* src = const_cast<char*>(in);  // iconv's prototype is not const-correct
    size_t left = n;
    while (left > 0) {
        char* dst = out.data() + used;
        size_t room = out.size() - used;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        used = out.size() - room;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (errno != EILSEQ && errno != EINVAL) return false;
        if (!replace) return false;
        if (out.size() - used < 2) out.resize(out.size() * 2);
        const size_t skip = bad_input_length(conversion, src, left);
        src += skip;
        left -= skip;
        append_replacement(conversion, out, used);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any pending shift sequence (none for these encodings, but cheap and correct).
    for (;;) {
        if (out.size() - used < 8) out.resize(out.size() + 8);
        char* dst = out.data() + used;
        size_t room = out.size() - used;
        const size_t rc = iconv(cd, nullptr, nullptr, &dst, &room);
        used = out.size() - room;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) return false;
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return true;
}

}  // namespace vyx::detail
