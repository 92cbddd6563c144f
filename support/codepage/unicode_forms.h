// UTF-8 and UTF-16 coding, written out by hand (no converter state, nothing to open). Internal to
// the code-page layer.
#ifndef VYX_CODEPAGE_UNICODE_FORMS_H
#define VYX_CODEPAGE_UNICODE_FORMS_H

#include <cstddef>
#include <string>

#include "codepage/text_conversion.h"

namespace vyx::codepage::detail {

// Converts between UTF-8 and UTF-16 (either way, or within one of them to mend bad input) by
// `policy`. UTF-16 input is bytes in the machine's order; so is UTF-16 output into a std::string.
bool transcode_unicode(Encoding from, Encoding to, const unsigned char* in, std::size_t bytes,
                       std::string& out, BadInputPolicy policy);
bool transcode_unicode(Encoding from, const unsigned char* in, std::size_t bytes, std::u16string& out,
                       BadInputPolicy policy);

// Appends the character `c` in UTF-8 or as UTF-16 bytes.
void append_code_point(Encoding to, char32_t c, std::string& out);

}  // namespace vyx::codepage::detail

#endif
