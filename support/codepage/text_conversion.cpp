/*
 * Picks the route for each pair of encodings and applies the caller's policy for bad input. Pairs
 * with GB18030 on either side go through iconv, the others through the hand-written Unicode coder.
 * Where no single step serves, the text passes through UTF-16 in a temporary string. The public
 * functions settle empty and null input first, then leave the output empty if a step fails.
 */
#include "codepage/text_conversion.h"

#include <cstring>

#include "codepage/gb18030_iconv.h"
#include "codepage/unicode_forms.h"

namespace vyx::codepage {
namespace {

using detail::IconvRoute;

const unsigned char* byte_pointer(const void* p) { return static_cast<const unsigned char*>(p); }

// The policy's replacement character as bytes of `to`; false only when GB18030 is unavailable.
bool replacement_bytes(Encoding to, BadInputPolicy policy, std::string& out) {
    out.clear();
    if (to != Encoding::gb18030) {
        detail::append_code_point(to, policy.replacement, out);
        return true;
    }
    // ASCII characters are the same single byte in GB18030, so a question mark needs no converter.
    if (policy.replacement < 0x80) {
        out.push_back(static_cast<char>(policy.replacement));
        return true;
    }
    std::string wide;
    detail::append_code_point(Encoding::utf16, policy.replacement, wide);
    // The null replacement makes this inner conversion fail outright if the character does not
    // convert, as there is nothing further to fall back on.
    return detail::iconv_convert(IconvRoute::utf16_to_gb18030, wide.data(), wide.size(), out, nullptr);
}

// An iconv route with the policy's replacement in the route's target encoding.
bool through_iconv(IconvRoute route, Encoding to, const void* in, std::size_t bytes, std::string& out,
                   BadInputPolicy policy) {
    std::string replacement;
    // The replacement is built before any input is read, so a failure here fails the conversion
    // even for input that is all good.
    if (!policy.fail && !replacement_bytes(to, policy, replacement)) return false;
    return detail::iconv_convert(route, static_cast<const char*>(in), bytes, out,
                                 policy.fail ? nullptr : &replacement);
}

bool convert_bytes(Encoding from, Encoding to, const void* in, std::size_t bytes, std::string& out,
                   BadInputPolicy policy) {
    if (from == Encoding::gb18030) {
        if (to == Encoding::utf8) return through_iconv(IconvRoute::gb18030_to_utf8, to, in, bytes, out, policy);
        if (to == Encoding::utf16) return through_iconv(IconvRoute::gb18030_to_utf16, to, in, bytes, out, policy);
        // GB18030 mended: through UTF-16, where the replacement is already a character.
        std::string wide;
        // The first step turns a bad byte into the replacement as UTF-16, so under the question
        // mark policy the second step sees an ordinary '?'. Both steps get the same policy.
        return through_iconv(IconvRoute::gb18030_to_utf16, Encoding::utf16, in, bytes, wide, policy) &&
               through_iconv(IconvRoute::utf16_to_gb18030, to, wide.data(), wide.size(), out, policy);
    }
    if (to == Encoding::gb18030) {
        if (from == Encoding::utf16)
            return through_iconv(IconvRoute::utf16_to_gb18030, to, in, bytes, out, policy);
        // UTF-8: decoded by hand into UTF-16 first, so that its bad input is found the same way
        // whatever the target; the second step meets only characters GB18030 may lack.
        std::string wide;
        return detail::transcode_unicode(from, Encoding::utf16, byte_pointer(in), bytes, wide, policy) &&
               through_iconv(IconvRoute::utf16_to_gb18030, to, wide.data(), wide.size(), out, policy);
    }
    // Also serves equal encodings, where decoding and encoding again replaces the bad pieces.
    return detail::transcode_unicode(from, to, byte_pointer(in), bytes, out, policy);
}

}  // namespace

bool convert(Encoding from, Encoding to, const void* in, std::size_t bytes, std::string& out,
             BadInputPolicy policy) {
    // The output is emptied before the input is read, so `in` must not point into `out`.
    out.clear();
    // Tested before the null check, so a null pointer with a zero count succeeds with empty
    // output.
    if (bytes == 0) return true;
    if (in == nullptr) return false;
    if (convert_bytes(from, to, in, bytes, out, policy)) return true;
    out.clear();
    return false;
}

bool convert_to_utf16(Encoding from, const char* in, std::size_t bytes, std::u16string& out,
                      BadInputPolicy policy) {
    out.clear();
    if (bytes == 0) return true;
    if (in == nullptr) return false;
    if (from != Encoding::gb18030) {
        if (detail::transcode_unicode(from, byte_pointer(in), bytes, out, policy)) return true;
        // A failing policy can stop midway with earlier characters already appended; they are
        // removed here.
        out.clear();
        return false;
    }
    std::string raw;
    // Failure needs no clearing, because only the temporary has been written so far.
    if (!through_iconv(IconvRoute::gb18030_to_utf16, Encoding::utf16, in, bytes, raw, policy)) return false;
    // The bytes are already in machine order, two to a unit, so 6 bytes become 3 units by a plain
    // copy.
    out.resize(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return true;
}

bool convert_from_utf16(Encoding to, const char16_t* in, std::size_t units, std::string& out,
                        BadInputPolicy policy) {
    // The count changes from units to bytes: 3 units are passed as 6 bytes.
    return convert(Encoding::utf16, to, in, units * 2, out, policy);
}

}  // namespace vyx::codepage
