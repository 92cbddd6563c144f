#include "blas_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

#ifndef NDARRAY_BLAS_LIBRARY
#define NDARRAY_BLAS_LIBRARY "libopenblas.so.0"
#endif

namespace vyx::array::blas {
namespace {

// Opening the library starts OpenBLAS's worker pool. Its thread server stops the workers with
// the entry it runs before a fork and starts them again by itself at the next call that splits
// its work across threads, so stopping them here leaves the threads to the large products that
// use them, and small ones (most solvers on small matrices) never wake a core.
void park_worker_threads(void* library) {
    using Shutdown = int (*)();
    if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(library, "blas_thread_shutdown_")))
        shutdown();
}

struct Library {
    void* handle = nullptr;
    std::string error;
};

const Library& library() {
    static const Library opened = [] {
        Library lib;
        // Local: the routines are looked up by handle, and nothing else in the process binds
        // to them by accident.
        lib.handle = dlopen(NDARRAY_BLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle) {
            park_worker_threads(lib.handle);
        } else {
            const char* why = dlerror();
            lib.error = std::string("the BLAS library " NDARRAY_BLAS_LIBRARY " could not be loaded: ") +
                        (why ? why : "unknown error");
        }
        return lib;
    }();
    return opened;
}

}  // namespace

void* routine(const char* name) {
    const Library& lib = library();
    if (!lib.handle) throw std::runtime_error(lib.error);
    void* address = dlsym(lib.handle, name);
    if (!address) {
        throw std::runtime_error(std::string("the BLAS library " NDARRAY_BLAS_LIBRARY " has no ") +
                                 name + ".");
    }
    return address;
}

}  // namespace vyx::array::blas
