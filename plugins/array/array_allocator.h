// Storage allocator of every array in the plug-in. CMakeLists.txt forces this header into each
// translation unit before any xtensor header, so it becomes the default allocator of all arrays.
//
// Where a block comes from depends on its size, for results made over and over (a loop of
// array operations):
// - below 32 MiB: from the C library's allocator, aligned to a cache line (enough for every
//   vector width). It maps such a block once and hands the freed block to the next request of
//   that size again, so the memory is reused instead of fresh pages being faulted in each time
//   (the kernel clears every fresh page: about 1 ms per 10 MiB). From 4 MiB on, the block's
//   whole pages are marked for transparent huge pages, for the first time it is touched;
// - from 32 MiB on: the C library maps and unmaps each such block anyway (its limit for
//   reusing freed memory), so the block is aligned to 2 MiB and marked for huge pages as a whole:
//   its pages are then faulted in 2 MiB at a time, all of them huge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace ndarray {

inline constexpr std::size_t kCacheLine = 64;
inline constexpr std::size_t kPage = 4096;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;
inline constexpr std::size_t kMappedThreshold = std::size_t{32} << 20;

// `bytes` rounded up to a multiple of `alignment` (a power of two); throws when it overflows.
inline std::size_t round_up_storage(std::size_t bytes, std::size_t alignment) {
    if (bytes > std::numeric_limits<std::size_t>::max() - (alignment - 1)) {
        throw std::bad_array_new_length();
    }
    return (bytes + alignment - 1) & ~(alignment - 1);
}

// Marks the whole pages of [p, p + size) for transparent huge pages. Only advice: where huge
// pages are unavailable the memory works with small pages.
inline void advise_huge_pages(void* p, std::size_t size) {
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kPage - 1);
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// A block of at least `bytes` bytes, released with std::free.
inline void* allocate_array_storage(std::size_t bytes) {
    const std::size_t alignment = bytes >= kMappedThreshold ? kHugePage : kCacheLine;
    const std::size_t size = round_up_storage(bytes == 0 ? 1 : bytes, alignment);
    void* p = std::aligned_alloc(alignment, size);
    if (!p) throw std::bad_alloc();
    if (size >= kHugeThreshold) advise_huge_pages(p, size);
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
