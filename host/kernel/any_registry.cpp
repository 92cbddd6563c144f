// Object types by name. Managers live until the process ends; the first registration of a name
// wins.
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/any_box.h"
#include "kernel/value_ops.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, AnyManager*, std::less<>> types;
    // Every manager ever made, registered or not: they stay valid until the process ends.
    std::vector<AnyManager*> made;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: objects may die during exit
    return *r;
}

}  // namespace

extern "C" {

VYX_API AnyManager* VYX_NewAnyMan(const char* name, AnyCreateFn create, AnyDestroyFn destroy,
                                  AnyMemberFn member, AnyOperatorFn op, void* reserved) {
    if (!name) return nullptr;
    auto* man = static_cast<AnyManager*>(VYX_Malloc(sizeof(AnyManager)));
    if (!man) return nullptr;
    man->type_name = VYX_Strdup(name);
    if (!man->type_name) {
        VYX_Free(man);
        return nullptr;
    }
    man->create = create;
    man->destroy = destroy;
    man->member = member;
    man->op = op;
    man->reserved = reserved;
    try {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.made.push_back(man);
    } catch (...) {
        // Only bookkeeping for leak checkers; the manager works without it.
    }
    return man;
}

VYX_API int VYX_RegisterAnyMan(const char* name, AnyManager* man) {
    if (!name || !man) return 0;
    try {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        return r.types.emplace(name, man).second ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VYX_API AnyManager* VYX_FindAnyMan(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.types.find(std::string_view(name));
    return it == r.types.end() ? nullptr : it->second;
}

VYX_API AnyBox* VYX_NewAny(VYX_State* L, const char* name, TObject* args, int argc) {
    AnyManager* man = VYX_FindAnyMan(name);
    if (!man || !man->create) return nullptr;
    void* data = nullptr;
    try {
        data = man->create(vyx::kernel::state_or_current(L), args, argc);
    } catch (...) {
        data = nullptr;  // a failing create makes no object
    }
    if (!data) return nullptr;
    auto* box = static_cast<AnyBox*>(VYX_Malloc(sizeof(AnyBox)));
    if (!box) {
        if (man->destroy) {
            try {
                man->destroy(vyx::kernel::state_or_current(L), data);
            } catch (...) {
            }
        }
        return nullptr;
    }
    std::memset(box, 0, sizeof *box);
    box->tag = vyx::kernel::kBoxTag;
    box->manager = man;
    box->data = data;
    box->refcount = 0;  // floating until a value holds it (VYX_SetTypeAny)
    return box;
}

VYX_API AnyBox* VYX_GetAny(const TObject* v) {
    if (vyx_type(v) != VT_OBJECT) return nullptr;
    return static_cast<AnyBox*>(vyx_payload_ptr(v));
}

VYX_API void* VYX_GetDataFromAny(const AnyBox* box) { return box ? box->data : nullptr; }

}  // extern "C"
