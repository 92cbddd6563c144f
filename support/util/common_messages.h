// Argument messages that several plug-ins give scripts, as bytes of the host's multibyte code
// page (GB18030).
#pragma once

namespace vyx::msg {

// "参数错误": bad argument
inline constexpr const char kBadArgument[] = "\xb2\xce\xca\xfd\xb4\xed\xce\xf3";
// A wait given up because the calling interpreter was asked to stop (its task canceled, or the
// process ending).
inline constexpr const char kStopped[] = "stopped";

}  // namespace vyx::msg
