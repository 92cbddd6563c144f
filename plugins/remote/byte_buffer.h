// A block of bytes on the host heap with a size and a capacity. Frames are read into one, and a
// large received frame is handed on whole instead of being copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "vyx/host.h"

namespace vyx::remote {

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t capacity) { reserve(capacity); }
    ByteBuffer(const void* data, std::size_t n) { assign(data, n); }
    ~ByteBuffer() { VYX_Free(data_); }
    ByteBuffer(ByteBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& o) noexcept {
        if (this != &o) {
            VYX_Free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            capacity_ = std::exchange(o.capacity_, 0);
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool has_storage() const { return data_ != nullptr; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

    // Capacity of at least n bytes; the bytes held stay. Throws bad_alloc when out of memory.
    void reserve(std::size_t n) {
        if (n <= capacity_ && data_) return;
        void* p = VYX_ReallocNoLeak(data_, n ? n : 1);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = n;
    }
    // Exactly n bytes of capacity (growing or shrinking); the first min(size, n) bytes stay.
    void reallocate(std::size_t n) {
        void* p = VYX_ReallocNoLeak(data_, n ? n : 1);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = n;
        if (size_ > n) size_ = n;
    }
    // Size n; new bytes are not initialised.
    void resize(std::size_t n) {
        reserve(n);
        size_ = n;
    }
    void assign(const void* p, std::size_t n) {
        reserve(n);
        if (n) std::memcpy(data_, p, n);
        size_ = n;
    }
    void append(const void* p, std::size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        if (n) std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    void clear() { size_ = 0; }
    // Hands the block over (to be freed with VYX_Free); the buffer is empty afterwards.
    uint8_t* release() {
        size_ = capacity_ = 0;
        return std::exchange(data_, nullptr);
    }
    // Takes over a host block of n bytes (capacity n).
    void adopt(void* block, std::size_t n) {
        VYX_Free(data_);
        data_ = static_cast<uint8_t*>(block);
        size_ = capacity_ = n;
    }

private:
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Bytes of a reply: a whole buffer and the part of it that is the payload.
class Payload {
public:
    Payload() = default;
    Payload(ByteBuffer buffer, std::size_t offset, std::size_t length)
        : buffer_(std::move(buffer)), offset_(offset), length_(length) {}
    static Payload copy_of(std::string_view bytes) {
        return Payload(ByteBuffer(bytes.data(), bytes.size()), 0, bytes.size());
    }
    std::string_view view() const {
        if (!length_) return {};
        return {reinterpret_cast<const char*>(buffer_.data()) + offset_, length_};
    }
    const char* data() const { return view().data(); }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    // Frees the bytes once they have been read.
    void release() {
        buffer_ = ByteBuffer();
        offset_ = length_ = 0;
    }

private:
    ByteBuffer buffer_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

}  // namespace vyx::remote
