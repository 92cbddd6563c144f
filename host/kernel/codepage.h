// The kernel's conversions of host text that never fail: bytes and units that do not convert
// become "?". The exported conversions (hostctl.h) refuse such text instead.
#pragma once

#include <cstddef>
#include <string>

#include "codepage/text_conversion.h"

namespace vyx::kernel {

inline std::string utf16_to_mbcs_lenient(const char16_t* text, size_t units) {
    std::string out;
    codepage::convert_from_utf16(codepage::Encoding::gb18030, text, units, out, codepage::kQuestionMarkForBadInput);
    return out;
}

inline std::u16string mbcs_to_utf16_lenient(const char* text, size_t length) {
    std::u16string out;
    codepage::convert_to_utf16(codepage::Encoding::gb18030, text, length, out, codepage::kQuestionMarkForBadInput);
    return out;
}

inline std::string mbcs_to_utf8_lenient(const char* text, size_t length) {
    std::string out;
    codepage::convert(codepage::Encoding::gb18030, codepage::Encoding::utf8, text, length, out,
                      codepage::kQuestionMarkForBadInput);
    return out;
}

}  // namespace vyx::kernel
