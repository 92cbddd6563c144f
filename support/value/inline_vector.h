// A vector of plain elements that keeps its first N elements inside the object and moves to
// the heap only beyond that.
#ifndef VYX_SUPPORT_VALUE_INLINE_VECTOR_H
#define VYX_SUPPORT_VALUE_INLINE_VECTOR_H

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace vyx {

// Appends elements through data_, which starts at a buffer inside the object. A push that finds no
// room doubles the capacity, copies the bytes to a heap block and frees the previous heap block,
// if there was one. Comparing data_ with the inline address tells whether there is anything to
// free. Growing moves the elements, so earlier pointers and iterators do not survive it.
template <class T, std::size_t N>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "InlineVector holds plain data only");

public:
    InlineVector() = default;
    // data_ may point into this object, so a member-wise copy would refer to the source's buffer
    // or free its heap block twice.
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
    ~InlineVector() { release(); }

    void push_back(const T& v) {
        if (size_ == capacity_) grow();
        new (&data_[size_]) T(v);
        ++size_;
    }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool on_heap() const { return data_ != inline_data(); }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // Drops every element and returns to the inline storage.
    void release() {
        if (on_heap()) ::operator delete(data_);
        // Pointing back inside keeps a second release, such as the destructor's, from freeing the
        // block again.
        data_ = inline_data();
        capacity_ = N;
        size_ = 0;
    }

private:
    T* inline_data() { return reinterpret_cast<T*>(storage_); }
    const T* inline_data() const { return reinterpret_cast<const T*>(storage_); }
    void grow() {
        const std::size_t new_capacity = capacity_ * 2;
        // Allocated before anything changes, so a throw leaves the elements intact.
        T* block = static_cast<T*>(::operator new(new_capacity * sizeof(T)));
        std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_), size_ * sizeof(T));
        if (on_heap()) ::operator delete(data_);
        data_ = block;
        capacity_ = new_capacity;
    }

    alignas(T) unsigned char storage_[N * sizeof(T)];
    T* data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

}  // namespace vyx

#endif
