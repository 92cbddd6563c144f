// Kernels for processors with AVX2 and FMA (compiled with -mavx2 -mfma; used only where they run).
#include "vector_math_kernels.h"

namespace vyx::array::compute::vmath {

const KernelTable kAvx2Kernels = NDARRAY_VMATH_TABLE(4, avx2, NDARRAY_VMATH_SLEEF_EXP(4, avx2));

}  // namespace vyx::array::compute::vmath
