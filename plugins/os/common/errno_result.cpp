#include "common/errno_result.h"

#include <cstring>

#include "common/system_text.h"

namespace vyx::os {

std::string error_message(int err) {
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return script_text(text ? text : "");
}

void store_pair(VYX_State* L, Hash* table, int code, const std::string& message) {
    VYX_SetInt(L, VYX_HashSetInt(L, table, 0), code);
    VYX_SetStringEx(L, VYX_HashSetInt(L, table, 1), message.data(),
                    static_cast<int32_t>(message.size()));
}

void store_errno_pair(VYX_State* L, Hash* table, int err) {
    store_pair(L, table, err, error_message(err));
}

void store_stopped(VYX_State* L, Hash* table) { store_pair(L, table, -1, kStopped); }

}  // namespace vyx::os
