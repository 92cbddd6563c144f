// Host heap: every block a plug-in receives from or hands to the host comes from here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vyx/host.h"

extern "C" {

VYX_API void* VYX_Malloc(size_t n) { return std::malloc(n ? n : 1); }

VYX_API void* VYX_Realloc2(void* p, size_t n) {
    void* q = std::realloc(p, n ? n : 1);
    if (!q) {
        // Callers never check this result, so running on would corrupt memory.
        std::fprintf(stderr, "vyx: out of memory (realloc of %zu bytes)\n", n);
        std::abort();
    }
    return q;
}

VYX_API void* VYX_ReallocNoLeak(void* p, size_t n) { return std::realloc(p, n ? n : 1); }

VYX_API void VYX_Free(void* p) { std::free(p); }

VYX_API char* VYX_Strdup(const char* s) {
    if (!s) s = "";
    return VYX_StrdupEx(s, std::strlen(s));
}

VYX_API char* VYX_StrdupEx(const char* p, size_t n) {
    char* q = static_cast<char*>(std::malloc(n + 1));
    if (!q) return nullptr;
    if (n && p) std::memcpy(q, p, n);
    else if (n) std::memset(q, 0, n);
    q[n] = '\0';
    return q;
}

}  // extern "C"
