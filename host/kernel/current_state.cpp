// The state a thread works for, and the process-wide fallback used where no state is given.
#include "vyx/hostctl.h"

namespace {

int fallback_call_by_name(const char*, VYX_State*, TObject*, int, TObject*) { return 0; }
TObject* fallback_slot(VYX_State*, int32_t) { return nullptr; }
intptr_t fallback_request(VYX_State*, int, intptr_t, intptr_t) { return 0; }

// Never torn down: destroy callbacks may still run with it while the process exits.
VYX_State* fallback_state() {
    static CallFrame frame{0, 1, nullptr, nullptr};
    static VYX_State state{nullptr, &frame, fallback_call_by_name, fallback_slot,
                           fallback_request, nullptr, 0, 0, {nullptr, nullptr}};
    return &state;
}

thread_local VYX_State* current = nullptr;

}  // namespace

extern "C" {

VYX_API void vyx_set_current_state(VYX_State* L) { current = L; }

VYX_API VYX_State* vyx_current_state(void) { return current ? current : fallback_state(); }

}  // extern "C"
