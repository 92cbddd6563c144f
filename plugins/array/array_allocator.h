// Storage allocator of every array in the plug-in. CMakeLists.txt forces this header into each
// translation unit before any xtensor header, so it becomes the default allocator of all arrays.
//
// Where a block comes from depends on its size, for results made over and over (a loop of
// array operations, where the next result is made while the last one still lives):
// - below 32 MiB: from malloc, with room to align the block to a cache line (enough for every
//   vector width; the start malloc returned is kept just before the block). malloc hands a freed
//   block to the next request of the same size again, so the memory is reused instead of fresh
//   pages being faulted in each time (the kernel clears every fresh page: about 1 ms per
//   10 MiB). aligned_alloc would not: its requests are larger than the blocks it leaves freed,
//   so each new result grew the heap (measured: 1600 page faults and 6.9 ms per 10 MiB result,
//   against none and 0.4 ms). From 4 MiB on, the block's whole pages are marked for transparent
//   huge pages, for the first time it is touched;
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

namespace vyx::array {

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

// True when a block of `bytes` bytes is mapped on its own (aligned to 2 MiB).
inline bool mapped_storage(std::size_t bytes) { return bytes >= kMappedThreshold; }

// A block of at least `bytes` bytes, released with release_array_storage(p, bytes).
inline void* allocate_array_storage(std::size_t bytes) {
    if (mapped_storage(bytes)) {
        const std::size_t size = round_up_storage(bytes, kHugePage);
        void* p = std::aligned_alloc(kHugePage, size);
        if (!p) throw std::bad_alloc();
        advise_huge_pages(p, size);
        return p;
    }
    const std::size_t size = round_up_storage(bytes == 0 ? 1 : bytes, kCacheLine);
    void* start = std::malloc(size + kCacheLine);
    if (!start) throw std::bad_alloc();
    // malloc's start is aligned to 16 bytes, so the block begins 16 to 64 bytes after it.
    const std::uintptr_t block =
        (reinterpret_cast<std::uintptr_t>(start) + kCacheLine) & ~(kCacheLine - 1);
    void* p = reinterpret_cast<void*>(block);
    static_cast<void**>(p)[-1] = start;
    if (size >= kHugeThreshold) advise_huge_pages(p, size);
    return p;
}

inline void release_array_storage(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (mapped_storage(bytes)) std::free(p);
    else std::free(static_cast<void**>(p)[-1]);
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
    void deallocate(T* p, std::size_t n) noexcept { release_array_storage(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const ArrayAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const ArrayAllocator<U>&) const noexcept { return false; }
};

}  // namespace vyx::array

#define XTENSOR_DEFAULT_ALLOCATOR(T) ::vyx::array::ArrayAllocator<T>
