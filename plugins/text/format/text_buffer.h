// The buffer formatted text is built in. It never grows beyond the largest host string: a width,
// a precision or a value that would make the text longer fails before the memory is taken, with
// an error that ends the script call (a length error, not a format error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Appends n bytes, growing the buffer as fmt's own appends do. Short pieces (the text between
// fields, the digits of a number) are copied with a few word moves instead of a call.
inline void put_text(TextBuffer& out, const char* p, size_t n) {
    const size_t size = out.size();
    out.resize(size + n);
    char* to = out.data() + size;
    if (n >= 8 && n <= 16) {
        std::memcpy(to, p, 8);
        std::memcpy(to + n - 8, p + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, p, 4);
        std::memcpy(to + n - 4, p + n - 4, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i) to[i] = p[i];
    } else {
        std::memcpy(to, p, n);
    }
}

}  // namespace vyx::text
