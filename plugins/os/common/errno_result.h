// Results that report a system error: the error number and the system's message for it, the
// message in narrow host text.
#ifndef VYX_OS_ERRNO_RESULT_H
#define VYX_OS_ERRNO_RESULT_H

#include <string>

#include "util/common_messages.h"
#include "vyx/host.h"

namespace vyx::os {

// The system's message for an error number, as narrow host text.
std::string error_message(int err);

// table[0] = code, table[1] = message (stored with its length).
void store_pair(VYX_State* L, Hash* table, int code, const std::string& message);

// table[0] = err, table[1] = the system's message for err.
void store_errno_pair(VYX_State* L, Hash* table, int err);

// {-1, "stopped"}: a call that gave up waiting because its interpreter was asked to stop (its
// task canceled, or the process ending).
using vyx::msg::kStopped;
void store_stopped(VYX_State* L, Hash* table);

}  // namespace vyx::os

#endif
