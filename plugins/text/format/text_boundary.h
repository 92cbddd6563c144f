// The C boundary of the text plug-ins: no exception reaches the host. The printer's out-of-host-
// memory signal (a thrown int) is reported as "out of memory", everything else through the
// support library's guard.
#pragma once

#include <new>

#include "printer/host_text_buffer.h"
#include "value/boundary.h"

namespace vyx::text {

template <class F>
int guarded_text_call(VYX_State* L, F&& body) noexcept {
    return vyx::guarded_call(L, [&]() -> int {
        try {
            return body();
        } catch (int code) {
            if (code == kOutOfHostMemory) throw std::bad_alloc();
            throw;
        }
    });
}

}  // namespace vyx::text
