/*
 * Trims white space by moving bounds inward from either end. The copy forms take their string by
 * value and run the in-place forms on it, while trim_cstr works on pointers and builds one string
 * at the end.
 */
#include <cstring>

#include "util/strings.h"

namespace vyx {

bool is_white_space(unsigned char c) {
    // The fixed list keeps the result independent of the C locale, unlike isspace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trim_cstr(const char* text, bool left, bool right) {
    if (text == nullptr) return {};
    const char* begin = text;
    const char* end = text + std::strlen(text);
    if (left)
        while (begin < end && is_white_space(static_cast<unsigned char>(*begin))) ++begin;
    // The bound on begin stops the scan when the text was all white space.
    if (right)
        while (end > begin && is_white_space(static_cast<unsigned char>(end[-1]))) --end;
    return std::string(begin, end);
}

void trim_left_inplace(std::string& s) {
    size_t i = 0;
    while (i < s.size() && is_white_space(static_cast<unsigned char>(s[i]))) ++i;
    // One erase after counting shifts the remaining bytes just once.
    s.erase(0, i);
}

void trim_right_inplace(std::string& s) {
    size_t n = s.size();
    while (n > 0 && is_white_space(static_cast<unsigned char>(s[n - 1]))) --n;
    s.resize(n);
}

void trim_inplace(std::string& s) {
    trim_left_inplace(s);
    trim_right_inplace(s);
}

std::string trim_left_copy(std::string s) {
    trim_left_inplace(s);
    return s;
}

std::string trim_right_copy(std::string s) {
    trim_right_inplace(s);
    return s;
}

std::string trim_copy(std::string s) {
    trim_inplace(s);
    return s;
}

}  // namespace vyx
