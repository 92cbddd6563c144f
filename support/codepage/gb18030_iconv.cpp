#include "codepage/gb18030_iconv.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace vyx::codepage::detail {
namespace {

constexpr const char* kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// One iconv descriptor, opened on its thread's first use of the route: a descriptor carries shift
// state and must not be shared between threads.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : to_(to), from_(from) {}
    ~IconvHandle() {
        if (cd_ != kNoDescriptor) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // The descriptor in its initial state, or kNoDescriptor when the system has no converter.
    iconv_t get() {
        if (cd_ == kNoDescriptor) cd_ = iconv_open(to_, from_);
        else iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    const char* to_;
    const char* from_;
    iconv_t cd_ = kNoDescriptor;
};

iconv_t descriptor(IconvRoute route) {
    thread_local IconvHandle gb_to_utf16(/*to=*/kUtf16Native, /*from=*/"GB18030");
    thread_local IconvHandle gb_to_utf8(/*to=*/"UTF-8", /*from=*/"GB18030");
    thread_local IconvHandle utf16_to_gb(/*to=*/"GB18030", /*from=*/kUtf16Native);
    switch (route) {
    case IconvRoute::gb18030_to_utf16: return gb_to_utf16.get();
    case IconvRoute::gb18030_to_utf8: return gb_to_utf8.get();
    case IconvRoute::utf16_to_gb18030: return utf16_to_gb.get();
    }
    return kNoDescriptor;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The input bytes of the piece that the converter rejected at `in`.
std::size_t bad_input_length(IconvRoute route, const char* in, std::size_t left) {
    if (route != IconvRoute::utf16_to_gb18030) return 1;
    if (left < 2) return left;
    char16_t first;
    std::memcpy(&first, in, 2);
    if (left >= 4 && is_high_surrogate(first)) {
        char16_t second;
        std::memcpy(&second, in + 2, 2);
        if (is_low_surrogate(second)) return 4;  // a whole code point that GB18030 has no form for
    }
    return 2;
}

}  // namespace

bool iconv_convert(IconvRoute route, const char* in, std::size_t n, std::string& out,
                   const std::string* replacement) {
    out.clear();
    if (n == 0) return true;
    iconv_t cd = descriptor(route);
    if (cd == kNoDescriptor) return false;

    // GB18030 takes at most 4 bytes per UTF-16 unit (2 input bytes); UTF-16 and UTF-8 take at most
    // 2 and 3 bytes per GB18030 byte. The loop grows the buffer when it falls short.
    out.resize(n * 2 + 8);
    std::size_t used = 0;
    char* src = const_cast<char*>(in);  // iconv's prototype is not const-correct
    std::size_t left = n;
    while (left > 0) {
        char* dst = out.data() + used;
        std::size_t room = out.size() - used;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        used = out.size() - room;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: a sequence that does not convert; EINVAL: the input ends inside one.
        if ((errno != EILSEQ && errno != EINVAL) || !replacement) {
            out.clear();
            return false;
        }
        if (out.size() - used < replacement->size()) out.resize(out.size() * 2 + replacement->size());
        std::memcpy(out.data() + used, replacement->data(), replacement->size());
        used += replacement->size();
        const std::size_t skip = bad_input_length(route, src, left);
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any pending shift sequence (none for these encodings, but cheap and correct).
    for (;;) {
        if (out.size() - used < 8) out.resize(out.size() + 8);
        char* dst = out.data() + used;
        std::size_t room = out.size() - used;
        const std::size_t rc = iconv(cd, nullptr, nullptr, &dst, &room);
        used = out.size() - room;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {
            out.clear();
            return false;
        }
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return true;
}

}  // namespace vyx::codepage::detail
