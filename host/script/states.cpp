// States for threads and interpreter wrappers, and the entry points of the interpreter library.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "script/lexer.hpp"
#include "script/runtime.hpp"
#include "vyx/embed.h"

namespace vyx::script {

namespace {

// A stand-alone state (VYX_SInit) shares this frame: base 0, texts copied.
CallFrame g_standalone_frame{0, 1, nullptr, nullptr};

// One allocation holds the public part and all it points to, so the state, its StateImpl and the
// run control live and end together.
struct Wrapper {
    InterpWrapper w{};
    VYX_State state{};
    StateImpl impl;
    RunControl control{0};
};

// Compared before a handle's user is read, so a pointer in L->interp that leads to other data is
// passed over.
constexpr uint64_t kInterpMagic = 0x56595849'4e544552ULL;

struct InterpHandle {
    uint64_t magic = kInterpMagic;
    std::string user;
};

// Owns the handles added to it: deleting the group ends them, and the raw pointers handed out for
// them with it.
struct Group {
    std::mutex mutex;
    std::vector<std::unique_ptr<InterpHandle>> handles;
};

// Handles made without a group. Entries are only added, so their pointers stay valid until the
// process ends.
struct Orphans {
    std::mutex mutex;
    std::vector<std::unique_ptr<InterpHandle>> handles;
};

// Allocated once and not deleted, so no destructor at process exit can pull it from under a thread
// still running.
Orphans& orphans() {
    static Orphans* o = new Orphans;
    return *o;
}

std::string& process_user() {
    static auto* u = new std::string;
    return *u;
}
// Kept apart from the text, so that a user set to an empty name still differs from none set.
bool g_has_user = false;

}  // namespace

void set_process_user(const std::string& user) {
    process_user() = user;
    g_has_user = true;
}

// Copies the values, so a later set_process_user does not reach states already set up.
void apply_process_user(StateImpl& S) {
    S.user = process_user();
    S.has_user = g_has_user;
}

}  // namespace vyx::script

using namespace vyx::script;

extern "C" {

VYX_API void VYX_SInit(VYX_State* L) {
    if (!L) return;
    // Fields not assigned below stay zero; a null interp makes vyx_interp_orig_user_id skip the
    // handle lookup.
    std::memset(L, 0, sizeof *L);
    L->frame = &g_standalone_frame;
    L->call_by_name = host_call_by_name;
    L->slot_accessor = host_slot_accessor;
    L->host_request = host_request;
}

VYX_API void VYXThreadInitial(int begin) {
    if (!begin) {
        vyx_release_thread_arena();
        vyx_set_current_state(nullptr);
    }
}

VYX_API InterpWrapper* VYX_InterpNewLWrap(void) {
    auto* w = new (std::nothrow) Wrapper;
    if (!w) return nullptr;
    attach_state(&w->state, &w->impl);
    w->impl.control = &w->control;
    apply_process_user(w->impl);
    w->w.L = &w->state;
    w->w.run_control = &w->control;
    // Points back to the whole Wrapper: VYX_InterpFreeLWrap deletes through this field, so callers
    // must leave it unchanged.
    w->w.impl = w;
    return &w->w;
}

VYX_API void VYX_InterpFreeLWrap(InterpWrapper* w) {
    if (!w) return;
    delete static_cast<Wrapper*>(w->impl);
}

VYX_API int VYX_StopRequested(VYX_State* L) {
    StateImpl* S = impl_of(L);
    // A relaxed load is enough because only the flag itself is used; no other data is published
    // through it.
    return S && S->control && __atomic_load_n(&S->control->stop_request, __ATOMIC_RELAXED) ? 1 : 0;
}

VYX_API int vyx_interp_raw_call(const char* fname, VYX_State* L, TObject* args, int argc,
                                TObject* result) {
    if (!fname || !L) return 0;
    StateImpl* S = impl_of(L);
    // A pending stop answers 0 before the call is made, and result is left untouched.
    if (S && S->control && __atomic_load_n(&S->control->stop_request, __ATOMIC_RELAXED)) return 0;
    return host_call_by_name(fname, L, args, argc, result);
}

VYX_API void vyx_interp_set_state(VYX_State* L) { vyx_set_current_state(L); }

VYX_API void* vyx_interp_new_group(VYX_State*) { return new (std::nothrow) Group; }

VYX_API void vyx_interp_delete_group(void* group) { delete static_cast<Group*>(group); }

// Hands back the same group without counting users, so a single delete ends it for everyone
// holding it.
VYX_API void* vyx_interp_add_group(void* group, VYX_State*) { return group; }

// A valid handle's user wins over the one copied into the state. The text returned belongs to that
// handle or state and lasts no longer than it.
VYX_API const char* vyx_interp_orig_user_id(VYX_State* L) {
    if (!L) return nullptr;
    if (L->interp) {
        auto* h = static_cast<InterpHandle*>(L->interp);
        if (h->magic == kInterpMagic) return h->user.c_str();
    }
    StateImpl* S = impl_of(L);
    if (S && S->has_user) return S->user.c_str();
    return nullptr;
}

VYX_API void* vyx_interp_new_interp(const char* user, void* group, void*) {
    auto h = std::make_unique<InterpHandle>();
    if (user) h->user = user;
    // Taken before the move below empties h. The caller gets a pointer it must not delete.
    InterpHandle* raw = h.get();
    if (group) {
        auto* g = static_cast<Group*>(group);
        std::lock_guard<std::mutex> lock(g->mutex);
        g->handles.push_back(std::move(h));
    } else {
        std::lock_guard<std::mutex> lock(orphans().mutex);
        orphans().handles.push_back(std::move(h));
    }
    return raw;
}

}  // extern "C"
