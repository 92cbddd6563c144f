#include "value/guards.h"

#include <limits>
#include <new>

namespace vyx {

namespace {

// The counters of a table or matrix; null for any other type.
struct Counters {
    int32_t* extra_refs;
    int32_t* lock_count;
    VYX_State* owner;
};

bool counters_of(void* object, int32_t type, Counters* out) {
    if (!object) return false;
    if (type == VT_TABLE) {
        auto* t = static_cast<Hash*>(object);
        *out = {&t->extra_refs, &t->lock_count, t->owner};
        return true;
    }
    if (type == VT_MATRIX) {
        auto* m = static_cast<MatrixData*>(object);
        *out = {&m->extra_refs, &m->lock_count, m->owner};
        return true;
    }
    return false;
}

}  // namespace

void RefGuardEntry::ref_entry_lock() {
    locked = true;
    Counters c;
    if (counters_of(object, type, &c)) __atomic_add_fetch(c.lock_count, 1, __ATOMIC_RELAXED);
}

void RefGuardEntry::ref_entry_unlock() {
    locked = false;
    Counters c;
    if (counters_of(object, type, &c)) __atomic_sub_fetch(c.lock_count, 1, __ATOMIC_RELAXED);
}

void RefGuardEntry::ref_entry_add_ref(VYX_State* owner) {
    Counters c;
    if (!counters_of(object, type, &c) || c.owner != owner) return;
    // A guard is one more holder, counted by the host's own rule (vyx/value.h): a table that a
    // guard holds is shared, so a write through a script value gives that value a copy.
    vyx_hold_add(c.extra_refs);
    if (locked) __atomic_add_fetch(c.lock_count, 1, __ATOMIC_RELAXED);
}

void RefGuardEntry::ref_entry_release(VYX_State* owner) {
    Counters c;
    if (!counters_of(object, type, &c) || c.owner != owner) return;
    if (locked) __atomic_sub_fetch(c.lock_count, 1, __ATOMIC_RELAXED);
    if (!vyx_hold_drop(c.extra_refs)) return;
    if (type == VT_TABLE)
        VYX_GCFreeTable(owner, static_cast<Hash*>(object));
    else
        VYX_FreeMatrix(owner, static_cast<MatrixData*>(object));
}

RefGuard::RefGuard(VYX_State* owner, void* object, int32_t type, bool locked)
    : owner_(owner), entry_(object, type, locked) {
    entry_.ref_entry_add_ref(owner_);
}

RefGuard::~RefGuard() { entry_.ref_entry_release(owner_); }

GuardArray::GuardArray(VYX_State* owner, int32_t capacity)
    : owner_(owner), capacity_(capacity > 0 ? capacity : 0) {
    if (capacity_ > 0) {
        items_ = static_cast<RefGuardEntry*>(VYX_Malloc(sizeof(RefGuardEntry) * capacity_));
        if (!items_) throw std::bad_alloc();
    }
}

GuardArray::~GuardArray() {
    if (!items_) return;
    for (int32_t i = 0; i < count_; ++i) items_[i].ref_entry_release(owner_);
    VYX_Free(items_);
}

void GuardArray::guard_array_push(void* object, int32_t type, bool locked) {
    if (count_ == capacity_) {
        // An array made without room starts at 4 entries; doubling 0 would leave none.
        if (capacity_ > std::numeric_limits<int32_t>::max() / 2) throw std::bad_alloc();
        const int32_t new_capacity = capacity_ == 0 ? 4 : capacity_ * 2;
        void* block = VYX_ReallocNoLeak(items_, sizeof(RefGuardEntry) * new_capacity);
        if (!block) throw std::bad_alloc();  // the old list stays intact
        items_ = static_cast<RefGuardEntry*>(block);
        capacity_ = new_capacity;
    }
    items_[count_] = RefGuardEntry(object, type, locked);
    items_[count_].ref_entry_add_ref(owner_);
    ++count_;
}

void ObjectHolder::object_holder_destroy() {
    if (!value_) return;
    if (owned_)
        VYX_FreeObj(ctx_, value_);
    else
        VYX_FreeObjectContent(ctx_, value_);
    value_ = nullptr;
}

}  // namespace vyx
