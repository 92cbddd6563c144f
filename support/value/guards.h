// Reference guards over host tables and matrices, and holders that free a host value or stream
// at the end of a scope. Only the state that owns a table or matrix counts references on it;
// guards over another state's objects change nothing.
#ifndef VYX_SUPPORT_VALUE_GUARDS_H
#define VYX_SUPPORT_VALUE_GUARDS_H

#include <cstdint>

#include "vyx/host.h"

namespace vyx {

struct RefGuardEntry {
    void* object = nullptr;
    int32_t type = 0;  // VT_TABLE or VT_MATRIX; other types change no counter
    bool locked = false;

    RefGuardEntry() = default;
    RefGuardEntry(void* o, int32_t t, bool l) : object(o), type(t), locked(l) {}

    void ref_entry_lock();
    void ref_entry_unlock();
    void ref_entry_add_ref(VYX_State* owner);
    // Drops the reference; frees the object when it was the last one.
    void ref_entry_release(VYX_State* owner);
};
static_assert(sizeof(RefGuardEntry) == 16, "guard entries are 16 bytes");

// A scoped reference (and optionally a lock) on one table or matrix.
class RefGuard {
public:
    RefGuard(VYX_State* owner, void* object, int32_t type, bool locked);
    ~RefGuard();
    RefGuard(const RefGuard&) = delete;
    RefGuard& operator=(const RefGuard&) = delete;

private:
    VYX_State* owner_;
    RefGuardEntry entry_;
};

// References on several objects, released together in the order they were taken.
class GuardArray {
public:
    GuardArray(VYX_State* owner, int32_t capacity);
    ~GuardArray();
    GuardArray(const GuardArray&) = delete;
    GuardArray& operator=(const GuardArray&) = delete;

    // Takes a reference on the object. Throws std::bad_alloc (taking nothing) when the host
    // cannot enlarge the list.
    void guard_array_push(void* object, int32_t type, bool locked);

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    const RefGuardEntry& operator[](int32_t i) const { return items_[i]; }

private:
    VYX_State* owner_;
    int32_t capacity_;
    int32_t count_ = 0;
    RefGuardEntry* items_ = nullptr;
};

// Frees a host value when the scope ends: made values (owned) with VYX_FreeObj, others by
// releasing their content.
class ObjectHolder {
public:
    ObjectHolder(VYX_State* L, TObject* v) : ctx_(L), value_(v), owned_(true) {}
    ObjectHolder(VYX_State* L, TObject* v, bool owned) : ctx_(L), value_(v), owned_(owned) {}
    ~ObjectHolder() { object_holder_destroy(); }
    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;

    TObject* get() const { return value_; }
    // Gives the value up without freeing it.
    TObject* release() {
        TObject* v = value_;
        value_ = nullptr;
        return v;
    }
    void object_holder_destroy();

private:
    VYX_State* ctx_;
    TObject* value_;
    bool owned_;
};

// Deletes a host value stream when the scope ends.
class StreamHolder {
public:
    explicit StreamHolder(VYX_Stream* s) : stream_(s) {}
    ~StreamHolder() { stream_holder_destroy(); }
    StreamHolder(const StreamHolder&) = delete;
    StreamHolder& operator=(const StreamHolder&) = delete;

    VYX_Stream* get() const { return stream_; }
    void stream_holder_destroy() {
        if (stream_) VYX_DelStrm(stream_);
        stream_ = nullptr;
    }

private:
    VYX_Stream* stream_;
};

}  // namespace vyx

#endif
