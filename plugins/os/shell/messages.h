// Argument messages of sys_exec, as bytes of the host's multibyte code page.
#ifndef VYX_OS_SHELL_MESSAGES_H
#define VYX_OS_SHELL_MESSAGES_H

#include "util/common_messages.h"

namespace vyx::os::shell::msg {

// bad argument
using vyx::msg::kBadArgument;
// bad path argument
inline constexpr const char kBadPath[] = "\xb2\xce\xca\xfdpath\xb4\xed\xce\xf3";
// bad stdout argument
inline constexpr const char kBadStdout[] = "\xb2\xce\xca\xfdstdout\xb4\xed\xce\xf3";
// bad stderr argument
inline constexpr const char kBadStderr[] = "\xb2\xce\xca\xfdstderr\xb4\xed\xce\xf3";
// bad stdin argument
inline constexpr const char kBadStdin[] = "\xb2\xce\xca\xfdstdin\xb4\xed\xce\xf3";
// env is not an array type
inline constexpr const char kEnvNotTable[] =
    "\xb2\xce\xca\xfd" "env\xb2\xbb\xca\xc7\xca\xfd\xd7\xe9\xc0\xe0\xd0\xcd";
// bad env argument (a name that is empty or holds '=')
inline constexpr const char kBadEnv[] = "\xb2\xce\xca\xfd" "env\xb4\xed\xce\xf3";
// A captured stream went beyond what is kept (its first 1 GiB).
inline constexpr const char kOutputCut[] = "standard output cut at 1 GiB";
inline constexpr const char kErrorOutputCut[] = "standard error cut at 1 GiB";

}  // namespace vyx::os::shell::msg

#endif
