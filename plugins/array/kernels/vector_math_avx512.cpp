// Kernels for processors with AVX-512 (compiled for it; used only where it runs). The
// exponential is our own (exp_avx512.cpp), the other functions SLEEF's.
#include "vector_math_kernels.h"

namespace vyx::array::compute::vmath {

const KernelTable kAvx512Kernels = NDARRAY_VMATH_TABLE(8, avx512f, &exp_avx512);

}  // namespace vyx::array::compute::vmath
