// Kernels for every x86-64 processor (SSE2).
#include "vector_math_kernels.h"

namespace vyx::array::compute::vmath {

const KernelTable kSse2Kernels = NDARRAY_VMATH_TABLE(2, sse2, NDARRAY_VMATH_SLEEF_EXP(2, sse2));

}  // namespace vyx::array::compute::vmath
