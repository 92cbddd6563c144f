// Object boxes: shared by every value that holds them; the last holder's release destroys the
// plug-in object. Values travel between threads, so the count changes atomically.
#include "kernel/any_box.h"

#include <cstdio>
#include <exception>

#include "kernel/value_ops.h"

namespace vyx::kernel {

void box_retain(AnyBox* box) {
    if (box) __atomic_add_fetch(&box->refcount, 1, __ATOMIC_RELAXED);
}

void box_release(VYX_State* L, AnyBox* box) {
    if (!box) return;
    if (__atomic_sub_fetch(&box->refcount, 1, __ATOMIC_ACQ_REL) > 0) return;
    AnyManager* man = box->manager;
    if (man && man->destroy && box->data) {
        try {
            man->destroy(state_or_current(L), box->data);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vyx: destroy of a \"%s\" object failed: %s\n",
                         man->type_name ? man->type_name : "?", e.what());
        } catch (...) {
            std::fprintf(stderr, "vyx: destroy of a \"%s\" object failed\n",
                         man->type_name ? man->type_name : "?");
        }
    }
    box->tag = 0;
    box->data = nullptr;
    VYX_Free(box);
}

}  // namespace vyx::kernel
