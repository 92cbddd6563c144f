// A vector whose first N elements live inside it: the arguments of a call and the indices of a
// subscript need no heap allocation in the common case. The capacity is fixed when it is made,
// so elements never move (their addresses may be handed out).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vyx::script {

template <class T, size_t N>
class SmallVector {
public:
    explicit SmallVector(size_t capacity)
        : data_(capacity <= N ? reinterpret_cast<T*>(inline_) : std::allocator<T>().allocate(capacity)),
          capacity_(capacity <= N ? N : capacity) {}
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;
    ~SmallVector() {
        while (size_ > 0) data_[--size_].~T();
        if (data_ != reinterpret_cast<T*>(inline_)) std::allocator<T>().deallocate(data_, capacity_);
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        // The capacity given when it was made is never exceeded.
        return *::new (static_cast<void*>(data_ + size_++)) T(std::forward<Args>(args)...);
    }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_; }
    size_t size() const { return size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    alignas(T) unsigned char inline_[N * sizeof(T)];
    T* data_;
    size_t capacity_;
    size_t size_ = 0;
};

}  // namespace vyx::script
