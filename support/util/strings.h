// Byte-string helpers: trimming, ASCII case, backslash escapes and case-insensitive search.
// White space is space, \t, \n, \v, \f and \r; bytes of 0x80 and above are never white space.
#ifndef VYX_UTIL_STRINGS_H
#define VYX_UTIL_STRINGS_H

#include <cstdint>
#include <string>

namespace vyx {

bool is_white_space(unsigned char c);

// Copy of `text` without leading (left) and/or trailing (right) white space; null gives "".
std::string trim_cstr(const char* text, bool left, bool right);
void trim_left_inplace(std::string& s);
void trim_right_inplace(std::string& s);
void trim_inplace(std::string& s);
std::string trim_left_copy(std::string s);
std::string trim_right_copy(std::string s);
std::string trim_copy(std::string s);

// Resolves \" \' \0 \\ \n \r \t; any other escaped byte stands for itself and a trailing
// backslash is dropped. A double-byte character (lead 0x81-0xFE, second byte 0x40 or above) is
// copied whole, so its second byte is never read as a backslash. Null gives "".
std::string unescape_backslashes(const char* text);

// Exactly n bytes at p (zero bytes included); n <= 0 or a null p gives "".
std::string string_from_bytes(const char* p, int32_t n);

// Copies n bytes and changes the case of the ASCII letters before the first zero byte; bytes
// after it and bytes of 0x80 and above are kept. n <= 0 or a null p gives "".
std::string upper_copy(const char* p, int32_t n);
std::string lower_copy(const char* p, int32_t n);

// First occurrence of `needle` in `haystack` ignoring ASCII case; null when there is none, when
// the needle is empty or when either argument is null.
const char* find_nocase(const char* haystack, const char* needle);
// The same over UTF-16 units, each upper-cased by the C.UTF-8 locale's wide upper-casing.
const char16_t* find_nocase_wide(const char16_t* haystack, const char16_t* needle);

}  // namespace vyx

#endif
