// A growable byte buffer in host memory, so that finished text can be handed to the host as a
// block without a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "printer/text_sink.h"

namespace vyx::text {

// Thrown (as a plain int) when the host cannot grow a buffer.
inline constexpr int kOutOfHostMemory = 255;

class HostTextBuffer final : public TextSink {
public:
    HostTextBuffer() = default;
    ~HostTextBuffer() override { release(); }
    HostTextBuffer(const HostTextBuffer&) = delete;
    HostTextBuffer& operator=(const HostTextBuffer&) = delete;

    // Makes room for length + n bytes: capacity starts at 256 and doubles.
    void reserve(size_t n);
    void append(const char* bytes, size_t n) override;
    using TextSink::append;
    char last_char() const override { return length ? data[length - 1] : '\0'; }
    void drop_last() override {
        if (length) --length;
    }
    size_t size() const override { return length; }

    // Frees the bytes (when owned) and empties the buffer.
    void release() noexcept;
    // Hands the bytes to the caller (who frees them with VYX_Free) and empties the buffer.
    char* take() noexcept;

    char* data = nullptr;
    size_t high_water = 0;
    size_t capacity = 0;
    size_t length = 0;
    bool owns = true;
};

}  // namespace vyx::text
