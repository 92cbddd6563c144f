// One folder or file name of a wildcard pattern, compiled once and matched against many names.
//
// Syntax (names are UTF-8, compared by code point and without regard to case):
//   *        any run of characters, the empty one included
//   ?        any one character
//   [set]    one character of the set: single characters and ranges a-z, each character
//            possibly escaped with a backslash; [!set] is the complement. A ']' right after
//            the '[' (or '[!') ends the set: "[]" matches nothing, "[!]" any character. A '-'
//            right before the closing ']' is a character of the set: "[a-]" is 'a' or '-'.
//   \c       the character c itself
// A name pattern whose set has no closing ']', or that ends in a lone '\', matches nothing.
//
// Matching takes time proportional to the name's length times the pattern's in the worst case
// and about the name's length in practice: runs of '*' count as one, and a failed attempt only
// moves the last '*' on by one character.
#ifndef VYX_OS_PATHS_GLOB_PATTERN_H
#define VYX_OS_PATHS_GLOB_PATTERN_H

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vyx::os::paths {

class GlobPattern {
public:
    explicit GlobPattern(std::string_view utf8);

    bool matches(std::string_view utf8_name) const;

private:
    enum class Kind : uint8_t { literal, any_one, set, star };
    struct Token {
        Kind kind;
        bool invert = false;  // set: the complement
        char32_t ch = 0;      // literal: the lower-case character
        uint32_t first_range = 0, range_count = 0;  // set: ranges_[first_range ...]
    };

    bool token_matches(const Token& token, char32_t c) const;

    std::vector<Token> tokens_;
    std::vector<std::pair<char32_t, char32_t>> ranges_;  // lower-case bounds, inclusive
    bool valid_ = true;
};

}  // namespace vyx::os::paths

#endif
