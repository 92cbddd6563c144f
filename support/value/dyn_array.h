// DynArray<T>: a growable array of trivially copyable elements whose storage (and whose own
// object, when made with new) comes from the host allocator. Used as the stacks of the table
// constructor evaluator and as byte buffers.
#ifndef VYX_SUPPORT_VALUE_DYN_ARRAY_H
#define VYX_SUPPORT_VALUE_DYN_ARRAY_H

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "vyx/host.h"

namespace vyx {

template <class T>
class DynArray {
    static_assert(std::is_trivially_copyable_v<T>, "DynArray holds plain data only");

public:
    static constexpr uint64_t kInitialElements = 64;

    // Storage for 64 elements.
    DynArray() : DynArray(kInitialElements * sizeof(T)) {}
    // Storage for capacity_bytes (rounded down to whole elements, at least one).
    explicit DynArray(uint64_t capacity_bytes, bool zero = false) : zero_fill(zero) {
        uint64_t elements = capacity_bytes / sizeof(T);
        if (elements == 0) elements = 1;
        allocate(elements * sizeof(T));
    }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;
    virtual ~DynArray() {
        if (data) VYX_Free(data);
    }

    // Called after every growth with the old and new capacity in bytes.
    virtual void grown(uint64_t /*old_capacity*/, uint64_t /*new_capacity*/) {}

    // Objects of the class live on the host heap too.
    static void* operator new(std::size_t n) {
        void* p = VYX_Malloc(n);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void operator delete(void* p) { VYX_Free(p); }

    // Room for one more element at the end; answers its address.
    T* dynarray_push_slot() {
        if (capacity == 0) allocate(kInitialElements * sizeof(T));
        ++count;
        if (count > capacity / sizeof(T)) {
            const uint64_t old_capacity = capacity;
            const uint64_t new_capacity = old_capacity * 2;
            void* grown_block = VYX_Realloc2(data, new_capacity);
            if (!grown_block) {
                --count;
                throw std::bad_alloc();
            }
            data = static_cast<T*>(grown_block);
            capacity = new_capacity;
            if (zero_fill)
                std::memset(reinterpret_cast<char*>(data) + old_capacity, 0, new_capacity - old_capacity);
            grown(old_capacity, new_capacity);
        }
        return &data[count - 1];
    }
    void push(const T& v) { *dynarray_push_slot() = v; }
    void append(const T* items, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) push(items[i]);
    }

    // Removes element i when 0 <= i < count; anything else changes nothing.
    void dynarray_remove_at(int32_t i) {
        if (i < 0 || static_cast<int64_t>(i) >= static_cast<int64_t>(static_cast<int32_t>(count)))
            return;
        const uint64_t index = static_cast<uint64_t>(i);
        std::memmove(&data[index], &data[index + 1], (count - index - 1) * sizeof(T));
        if (zero_fill) std::memset(static_cast<void*>(&data[count - 1]), 0, sizeof(T));
        --count;
    }

    // Frees the storage; the next push allocates 64 elements again.
    void release_storage() {
        if (data) VYX_Free(data);
        data = nullptr;
        capacity = 0;
        count = 0;
    }

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
    T& back() { return data[count - 1]; }
    void pop_back() { --count; }
    uint64_t size() const { return count; }
    bool empty() const { return count == 0; }

    uint64_t capacity = 0;  // bytes
    uint64_t count = 0;     // elements
    T* data = nullptr;
    bool zero_fill = false;

private:
    void allocate(uint64_t bytes) {
        void* block = VYX_Malloc(bytes);
        if (!block) throw std::bad_alloc();
        data = static_cast<T*>(block);
        capacity = bytes;
        if (zero_fill) std::memset(block, 0, bytes);
    }
};

}  // namespace vyx

#endif
