// Argument messages of the stream functions, as bytes of the host's multibyte code page.
#ifndef VYX_OS_STREAM_MESSAGES_H
#define VYX_OS_STREAM_MESSAGES_H

#include "util/common_messages.h"

namespace vyx::os::stream::msg {

// bad argument
using vyx::msg::kBadArgument;
// bad mode
inline constexpr const char kBadMode[] = "mode\xb4\xed\xce\xf3";
// length is not an integer
inline constexpr const char kLengthNotInteger[] = "length\xb2\xbb\xca\xc7\xd5\xfb\xca\xfd";

}  // namespace vyx::os::stream::msg

#endif
