// Splitting a command line into a program and its arguments, without a shell.
//
// Rule: blanks (space, tab, line breaks) separate words. Inside single quotes every character
// stands for itself. Inside double quotes a backslash before `"` or `\` stands for that
// character; any other backslash stands for itself. Outside quotes a backslash makes the next
// character literal. Quoted and unquoted pieces that touch form one word, so `""` is an empty
// word. Nothing else is special: no variables, wildcards, pipes or redirections.
#ifndef VYX_OS_SHELL_COMMAND_LINE_H
#define VYX_OS_SHELL_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

namespace vyx::os::shell {

// The words of the line; empty for an unterminated quote, a trailing lone backslash or a line
// without words.
std::optional<std::vector<std::string>> split_command_line(const std::string& line);

}  // namespace vyx::os::shell

#endif
