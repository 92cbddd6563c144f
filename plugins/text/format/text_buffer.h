// The buffer formatted text is built in. It never grows beyond the largest host string: a width,
// a precision or a value that would make the text longer fails before the memory is taken, with
// an error that ends the script call (a length error, not a format error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace vyx::text {

// Bytes of the longest text a host string holds.
inline constexpr size_t kMaxHostText = static_cast<size_t>(INT32_MAX) - 1;

template <class T>
struct HostTextAllocator {
    using value_type = T;
    HostTextAllocator() = default;
    template <class U>
    HostTextAllocator(const HostTextAllocator<U>&) {}

    static size_t max_size() { return kMaxHostText; }
    T* allocate(size_t n) {
        if (n > kMaxHostText) throw std::length_error("formatted text longer than the largest host string");
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const HostTextAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const HostTextAllocator<U>&) const { return false; }
};

using TextBuffer = fmt::basic_memory_buffer<char, 256, HostTextAllocator<char>>;

inline std::string_view buffer_text(const TextBuffer& b) { return {b.data(), b.size()}; }
inline void append_text(TextBuffer& b, std::string_view text) { b.append(text.data(), text.data() + text.size()); }

}  // namespace vyx::text
