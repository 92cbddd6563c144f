/*
 * Asks a BLAS library already in the process to describe itself, looking up its query functions by
 * name so that the benchmark need not link against it.
 */
#include "blas_info.h"

#include <dlfcn.h>

namespace vyx::array::bench {

std::string loaded_blas_description() {
    // Only look at libraries already loaded (by the plug-in, at its first linear-algebra call):
    // RTLD_NOLOAD loads nothing new.
    for (const char* name : {"libopenblas.so.0", "libblas.so.3", "libopenblas.so"}) {
        void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
        if (!h) continue;
        auto corename = reinterpret_cast<const char* (*)()>(dlsym(h, "openblas_get_corename"));
        auto config = reinterpret_cast<const char* (*)()>(dlsym(h, "openblas_get_config"));
        auto threads = reinterpret_cast<int (*)()>(dlsym(h, "openblas_get_num_threads"));
        std::string out = std::string(name) + ": ";
        // The core name query doubles as the test for OpenBLAS; the other two queries are
        // optional.
        if (!corename) {
            out += "loaded, not OpenBLAS";
        } else {
            out += std::string("corename=") + corename();
            if (config) out += std::string("; config=") + config();
            if (threads) out += "; threads=" + std::to_string(threads());
        }
        // A successful RTLD_NOLOAD open still adds a reference, which this gives back.
        dlclose(h);
        return out;
    }
    return "no BLAS loaded";
}

}  // namespace vyx::array::bench
