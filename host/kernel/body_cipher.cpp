// ConvertDataEx: the body conversions the remote client asks the host for.
//   kind 0:      nothing to do; success, the same buffer.
//   kind 5:      not offered here (answers 0, so the caller keeps the body as it is).
//   kinds 7, 10: a keyed XOR keystream, symmetric, for tests only; the caller supplies the key.
// A converted body is a new host block that the caller frees through *release.
#include <cstring>

#include "vyx/host.h"

namespace {

constexpr size_t kKeyBytes = 1024;

void release_host_block(void* buffer, int) { VYX_Free(buffer); }

uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t key_seed(int kind, const unsigned char* key) {
    uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(kind);
    for (size_t i = 0; i < kKeyBytes; ++i) {
        h ^= key[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

extern "C" VYX_API int ConvertDataEx(int kind, const void* key, int, void** data, int* length,
                                     VyxReleaseFn* release) {
    if (!data || !length || *length < 0 || (!*data && *length > 0)) return 0;
    if (kind == 0) return 1;
    if (kind != 7 && kind != 10) return 0;
    if (!key) return 0;
    size_t n = static_cast<size_t>(*length);
    auto* out = static_cast<unsigned char*>(VYX_Malloc(n + 1));
    if (!out) return 0;
    auto* in = static_cast<const unsigned char*>(*data);
    uint64_t state = key_seed(kind, static_cast<const unsigned char*>(key));
    for (size_t i = 0; i < n; i += 8) {
        uint64_t word = splitmix(state);
        for (size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = in[i + j] ^ static_cast<unsigned char>(word >> (8 * j));
    }
    out[n] = 0;
    *data = out;
    if (release) *release = release_host_block;
    return 1;
}
