/*
 * Turns script arguments into byte ranges and write counts. The size found by data_bytes serves as
 * the upper bound in write_count, which keeps a write within the data.
 */
#include "stream/block_io.h"

#include <cstring>

namespace vyx::os::stream {

bool is_binary(const TObject* v) { return VYX_GetType(v) == VT_BINARY; }

DataBytes data_bytes(const TObject* v) {
    DataBytes bytes;
    if (is_binary(v)) {
        const char* p = static_cast<const char*>(vyx_payload_ptr(v));
        if (p && v->length > 0) {
            bytes.data = p;
            bytes.size = static_cast<size_t>(v->length);
        }
        return bytes;
    }
    const char* text = VYX_AsString(v);
    if (text) {
        bytes.data = text;
        bytes.size = std::strlen(text);
    }
    return bytes;
}

int64_t write_count(int64_t requested, size_t available, bool zero_means_all) {
    if (requested < 0) return -1;
    const auto all = static_cast<int64_t>(available);
    if (requested == 0 && zero_means_all) return all;
    // With 10 bytes available, a request for 4 gives 4 and one for 50 gives 10.
    return requested < all ? requested : all;
}

}  // namespace vyx::os::stream
