// Conversion between the encodings of host text: the narrow code page (GB18030), UTF-8 (the
// system's) and UTF-16 (wide host text), with the policy for input that does not convert chosen
// by the caller. Stateless for its callers and safe on any thread.
#ifndef VYX_CODEPAGE_TEXT_CONVERSION_H
#define VYX_CODEPAGE_TEXT_CONVERSION_H

#include <cstddef>
#include <string>

namespace vyx::codepage {

enum class Encoding {
    gb18030,
    utf8,
    utf16,  // in the machine's byte order
};

// What a conversion does with input that does not convert. One piece of such input is a byte
// that starts no valid GB18030 sequence, a lone UTF-16 surrogate (or an odd last byte), a maximal
// ill-formed UTF-8 subsequence, or a character that GB18030 has no form for.
struct BadInputPolicy {
    bool fail;             // the conversion fails at the first piece
    char32_t replacement;  // otherwise each piece becomes this character (a Unicode scalar value)
};

inline constexpr BadInputPolicy kFailOnBadInput{true, U'\0'};
inline constexpr BadInputPolicy kQuestionMarkForBadInput{false, U'?'};
inline constexpr BadInputPolicy kReplacementCharacterForBadInput{false, U'\uFFFD'};

// Converts `bytes` bytes at `in` into `out` (UTF-16 output as bytes in the machine's order).
// Answers false, with `out` empty, when the policy fails on bad input, when `in` is null with a
// non-zero count, or when the system has no GB18030 converter.
bool convert(Encoding from, Encoding to, const void* in, std::size_t bytes, std::string& out,
             BadInputPolicy policy);

// The same with wide text on one side: `bytes` bytes of input to UTF-16 units, or `units` units
// of UTF-16 input to bytes.
bool convert_to_utf16(Encoding from, const char* in, std::size_t bytes, std::u16string& out,
                      BadInputPolicy policy);
bool convert_from_utf16(Encoding to, const char16_t* in, std::size_t units, std::string& out,
                        BadInputPolicy policy);

}  // namespace vyx::codepage

#endif
