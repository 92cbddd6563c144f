// Texts the task-group functions answer with, in the host's narrow code page (GB18030).
#pragma once

#include "util/common_messages.h"

namespace vyx::interp::jobs {

using vyx::msg::kBadArgument;
// "this plug-in only supports calling functions by name"
inline constexpr const char* kOnlyNamedFunctions =
    "jobs addon \xb2\xe5\xbc\xfe\xd6\xbb\xd6\xa7\xb3\xd6\xb5\xf7\xd3\xc3\xba\xaf\xca\xfd";
inline constexpr const char* kTimeout = "Timeout";
inline constexpr const char* kNoTask = "no task";
using vyx::msg::kStopped;
inline constexpr const char* kNoUserIdEntry = "the interpreter library is not loaded";

}  // namespace vyx::interp::jobs
