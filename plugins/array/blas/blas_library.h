// The BLAS and LAPACK library, opened at the first call that needs it.
//
// The plug-in does not link the library: OpenBLAS starts a worker thread per core as soon as it
// is loaded, and every worker busy-waits for a while before it sleeps, which would cost every
// script half a second of processor time, arrays or not. Instead the routines the plug-in calls
// are small forwarding functions (blas_forwarding.cpp) that open the library on first use.
#pragma once

namespace vyx::array::blas {

// The address of the library routine `name`. Opens the library on the first call; throws
// std::runtime_error (a script error) when the library or the routine cannot be found.
void* routine(const char* name);

// Calls the routine `name` through a pointer of type Fn looked up once per call site.
template <class Fn>
Fn routine_as(const char* name) {
    return reinterpret_cast<Fn>(routine(name));
}

}  // namespace vyx::array::blas
