// Percent-encoding and decoding of URL parts and form data.
//
// Encoders write "%" and two upper-case hex digits. Encoder flags: bit 0 (kUrlFormMode) turns a
// space into "+" and always encodes "+"; bit 1 (kUrlEncodePercent) always encodes "%", so an
// existing escape is not passed through. Bytes below 0x21 or above 0x7E are always encoded, as
// is every byte of the reserved set and of the extra set (zero-terminated; may be null).
// "Converting" means the multibyte (GB18030) input is turned into UTF-8 before encoding, or the
// decoded UTF-8 bytes into multibyte text after decoding.
#ifndef VYX_UTIL_URL_CODING_H
#define VYX_UTIL_URL_CODING_H

#include <cstdint>
#include <string>

namespace vyx {

inline constexpr int32_t kUrlFormMode = 1;
inline constexpr int32_t kUrlEncodePercent = 2;

// Reserved sets.
extern const char* const kUrlPathSegmentSet;
extern const char* const kUrlComponentSet;
extern const char* const kUrlUriSet;
extern const char* const kUrlStrictSet;

bool char_is_hex(char c);
int hex_digit_value(char c);   // 0 for a byte that is not a hex digit
char hex_digit_char(int v);    // "0123456789ABCDEF"[v & 15]
unsigned char hex_pair_value(char high, char low);
bool url_char_is_reserved(char c, const char* set, bool form, bool percent);

// n = 0 measures up to the terminator; a negative n or a null text gives "".
std::string url_encode(const char* text, int32_t n, const char* reserved, const char* extra,
                       int32_t flags, bool convert);
// Each "/"-separated segment encoded with the path-segment set, converting; always starts "/".
std::string url_encode_path(const char* path, const char* extra);
std::string url_encode_component(const char* text, int32_t n, const char* extra);
std::string url_encode_uri(const char* text, int32_t n, const char* extra);
std::string url_encode_strict(const char* text, int32_t n, const char* extra, bool convert);

// n <= 0 gives "" (no measuring). "%" and two hex digits decode; other bytes are copied.
std::string url_decode(const char* text, int32_t n, int32_t flags, bool convert);
std::string url_decode_plain(const char* text, int32_t n);
std::string url_decode_form(const char* text, int32_t n, bool convert);
// Converts from UTF-8 first, then decodes "%%", "%XX" and "+". A malformed escape ("%" not
// followed by "%" or two hex digits) makes the whole result empty.
std::string url_unescape(const char* text, int32_t n);
// Keeps letters, digits, @ ! $ ' ( ) * - . _; a space becomes "+"; every other byte of the text's
// UTF-8 form is percent-encoded.
std::string form_encode(const char* text, int32_t n);

}  // namespace vyx

#endif
