// Helpers of the block and line functions: host-heap buffers that become binary results, the
// bytes of data arguments, and byte counts from scripts.
#ifndef VYX_OS_STREAM_BLOCK_IO_H
#define VYX_OS_STREAM_BLOCK_IO_H

#include <cstddef>
#include <cstdint>

#include "vyx/host.h"

namespace vyx::os::stream {

// The largest block a binary result can hold (its length is a 32-bit count).
inline constexpr int64_t kMaxBlockBytes = INT32_MAX - 1;

// A block on the host heap with room for n bytes (and the terminator a binary carries).
class HostBlock {
public:
    explicit HostBlock(size_t n) : data_(static_cast<char*>(VYX_Malloc(n + 1))) {}
    ~HostBlock() { VYX_Free(data_); }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    char* data() const { return data_; }
    // Grows to room for n bytes; false (the block kept) when memory is out.
    bool grow(size_t n) {
        void* bigger = VYX_ReallocNoLeak(data_, n + 1);
        if (!bigger) return false;
        data_ = static_cast<char*>(bigger);
        return true;
    }
    // {0, binary of the first n bytes}; the host takes the block over.
    void store_ok(VYX_State* L, Hash* table, int64_t n) {
        VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
        char* block = data_;
        data_ = nullptr;
        VYX_SetBin2(L, VYX_HashSetInt(L, table, 1), block, static_cast<int32_t>(n), 1);
    }

private:
    char* data_;
};

struct DataBytes {
    const char* data = "";
    size_t size = 0;
};

// A binary's bytes, or the text of anything else up to its first NUL.
DataBytes data_bytes(const TObject* v);

bool is_binary(const TObject* v);

// The number of bytes to write for a requested count: the data's whole size for 0 (when
// zero_means_all), never more than the data holds. Negative counts are refused (-1).
int64_t write_count(int64_t requested, size_t available, bool zero_means_all);

}  // namespace vyx::os::stream

#endif
