// Kernels for processors with AVX-512 (compiled with -mavx512f; used only where it runs).
#include "vector_math_kernels.h"

namespace ndarray::compute::vmath {

const KernelTable kAvx512Kernels = NDARRAY_VMATH_TABLE(8, avx512f);

}  // namespace ndarray::compute::vmath
