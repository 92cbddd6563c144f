// Template files at the operating-system boundary: names and contents are UTF-8 there and host
// narrow text (GB18030) inside, as for every other file the plug-ins touch.
#pragma once

#include <string>
#include <string_view>

namespace vyx::text {

// The file's text converted to host text. Throws std::runtime_error ("failed accessing file at
// '<name>'") when the name does not convert, the file cannot be opened, is not a regular file
// (a device, a pipe, a folder) or holds more than the largest host string.
std::string read_template_file(const char* narrow_name);

// Creates or truncates the file and writes the host text converted to UTF-8; false when the file
// cannot be created or written completely.
bool write_rendered_file(const char* narrow_name, std::string_view host_text);

}  // namespace vyx::text
