// Messages given to scripts, as bytes of the host's multibyte code page.
#pragma once

#include "util/common_messages.h"

namespace vyx::remote::msg {

// 8 bytes
inline constexpr const char kTooFewArguments[] = "\xb2\xce\xca\xfd\xcc\xab\xc9\xd9";
// 8 bytes
using vyx::msg::kBadArgument;
using vyx::msg::kStopped;
// 13 bytes
inline constexpr const char kBadProxyArgument[] = "proxy\xb2\xce\xca\xfd\xb4\xed\xce\xf3";
// 14 bytes
inline constexpr const char kConfigNotFound[] = "\xc3\xbb\xd5\xd2\xb5\xbd\xc5\xe4\xd6\xc3\xce\xc4\xbc\xfe";
// 10 bytes
inline constexpr const char kSessionNotFound[] = "\xd5\xd2\xb2\xbb\xb5\xbd\xbb\xe1\xbb\xb0";
// 13 bytes
inline constexpr const char kBadParam[] = "\xb2\xce\xca\xfdparam\xb4\xed\xce\xf3";
// 15 bytes
inline constexpr const char kBadTimeout[] = "\xb2\xce\xca\xfdtimeout\xb4\xed\xce\xf3";
// 15 bytes
inline constexpr const char kBadSession[] = "\xb2\xce\xca\xfdsession\xb4\xed\xce\xf3";
// 12 bytes
inline constexpr const char kBadFunc[] = "\xb2\xce\xca\xfd" "func\xb4\xed\xce\xf3";
// 16 bytes
inline constexpr const char kBadSysparam[] = "\xb2\xce\xca\xfdsysparam\xb4\xed\xce\xf3";
// 12 bytes
inline constexpr const char kBadBody[] = "\xb2\xce\xca\xfd" "body\xb4\xed\xce\xf3";
// 15 bytes
inline constexpr const char kBadService[] = "\xb2\xce\xca\xfdservice\xb4\xed\xce\xf3";
// 11 bytes
inline constexpr const char kBadKey[] = "\xb2\xce\xca\xfdkey\xb4\xed\xce\xf3";
// 13 bytes
inline constexpr const char kBadGroup[] = "\xb2\xce\xca\xfdgroup\xb4\xed\xce\xf3";
// 11 bytes
inline constexpr const char kBadJob[] = "\xb2\xce\xca\xfdjob\xb4\xed\xce\xf3";
// 16 bytes
inline constexpr const char kBadCallCapture[] = "\xbd\xe2\xce\xf6\xc4\xa7\xb7\xa8\xb2\xce\xca\xfd\xb4\xed\xce\xf3";
// 20 bytes
inline constexpr const char kBadBatchCallCapture[] = "\xbd\xe2\xce\xf6\xb5\xf7\xd3\xc3\xc4\xa7\xb7\xa8\xb2\xce\xca\xfd\xb4\xed\xce\xf3";
// 8 bytes
inline constexpr const char kNoTask[] = "\xc3\xbb\xd3\xd0\xc8\xce\xce\xf1";
// 24 bytes
inline constexpr const char kTooManyTasks[] = "\xce\xde\xb7\xa8\xd6\xb4\xd0\xd0\xcc\xab\xb6\xe0\xb5\xc4\xd4\xda\xcf\xdf\xc8\xce\xce\xf1\xa1\xa3";

}  // namespace vyx::remote::msg
