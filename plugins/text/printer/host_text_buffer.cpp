/*
 * Grows a block of host memory by doubling, then frees it or gives it away. append goes through
 * reserve before it copies; release and take both leave an empty buffer that can be filled again.
 */
#include "printer/host_text_buffer.h"

#include <cstring>
#include <limits>

#include "vyx/host.h"

namespace vyx::text {

void HostTextBuffer::reserve(size_t n) {
    if (n == 0) return;
    if (n > std::numeric_limits<size_t>::max() - length) throw kOutOfHostMemory;
    size_t needed = length + n;
    if (needed > capacity) {
        size_t grown = capacity == 0 ? 256 : capacity;
        // Holding 250 bytes and adding 300 needs 550, so 256 becomes 1024; the test before
        // doubling keeps the size from wrapping.
        while (grown < needed) {
            if (grown > std::numeric_limits<size_t>::max() / 2) throw kOutOfHostMemory;
            grown *= 2;
        }
        void* p = VYX_ReallocNoLeak(data, grown);
        if (!p) throw kOutOfHostMemory;
        data = static_cast<char*>(p);
        capacity = grown;
    }
    if (!data) throw kOutOfHostMemory;
}

void HostTextBuffer::append(const char* bytes, size_t n) {
    if (n == 0) return;
    reserve(n);
    std::memcpy(data + length, bytes, n);
    length += n;
    if (length > high_water) high_water = length;
}

void HostTextBuffer::release() noexcept {
    if (data && owns) VYX_Free(data);
    data = nullptr;
    high_water = capacity = length = 0;
    owns = true;
}

char* HostTextBuffer::take() noexcept {
    char* p = data;
    // Leaves the destructor nothing to free: the block now belongs to the caller.
    data = nullptr;
    high_water = capacity = length = 0;
    owns = true;
    return p;
}

}  // namespace vyx::text
