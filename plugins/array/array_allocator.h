// Storage allocator of every array in the plug-in. CMakeLists.txt forces this header into each
// translation unit before any xtensor header, so it becomes the default allocator of all arrays.
//
// Blocks of 4 MiB and more are aligned to 2 MiB and marked for transparent huge pages: a fresh
// large result is then faulted in a few big pages instead of thousands of 4 KiB ones. Smaller
// blocks are aligned to a cache line (enough for every vector width).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace ndarray {

inline constexpr std::size_t kCacheLine = 64;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

// `bytes` rounded up to a multiple of `alignment` (a power of two); throws when it overflows.
inline std::size_t round_up_storage(std::size_t bytes, std::size_t alignment) {
    if (bytes > std::numeric_limits<std::size_t>::max() - (alignment - 1)) {
        throw std::bad_array_new_length();
    }
    return (bytes + alignment - 1) & ~(alignment - 1);
}

// A block of at least `bytes` bytes, released with std::free.
inline void* allocate_array_storage(std::size_t bytes) {
    const std::size_t alignment = bytes >= kHugeThreshold ? kHugePage : kCacheLine;
    const std::size_t size = round_up_storage(bytes == 0 ? 1 : bytes, alignment);
    void* p = std::aligned_alloc(alignment, size);
    if (!p) throw std::bad_alloc();
    // Only advice: where huge pages are unavailable the block works with small pages.
    if (alignment == kHugePage) (void)madvise(p, size, MADV_HUGEPAGE);
    return p;
}

template <class T>
struct ArrayAllocator {
    using value_type = T;

    ArrayAllocator() noexcept = default;
    template <class U>
    ArrayAllocator(const ArrayAllocator<U>&) noexcept {}

    template <class U>
    struct rebind {
        using other = ArrayAllocator<U>;
    };

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocate_array_storage(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    bool operator==(const ArrayAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const ArrayAllocator<U>&) const noexcept { return false; }
};

}  // namespace ndarray

#define XTENSOR_DEFAULT_ALLOCATOR(T) ::ndarray::ArrayAllocator<T>
