// Script text at the operating-system boundary. Narrow host text is GB18030 and wide host text
// UTF-16; the system (file names, environment, command lines) speaks UTF-8.
#ifndef VYX_OS_SYSTEM_TEXT_H
#define VYX_OS_SYSTEM_TEXT_H

#include <optional>
#include <string>

#include "vyx/abi.h"

namespace vyx::os {

// The UTF-8 form of a text value, exact or not at all: text that does not convert exactly
// (invalid GB18030 bytes, lone surrogates) is refused, so it never names some other file.
// The text ends at its first NUL. An empty text gives an empty string.
std::optional<std::string> system_text_exact(const TObject* v);

// The UTF-8 form of a text value for work on text alone (no system call): bytes that do not
// convert become U+FFFD.
std::string system_text_lenient(const TObject* v);

// System text (UTF-8) back to narrow host text; invalid sequences become a replacement
// character.
std::string script_text(const std::string& utf8);

}  // namespace vyx::os

#endif
