#include "vector_math.h"

#include "processor_features.h"

namespace ndarray::compute::vmath {

namespace {

const KernelTable& table_for_this_processor() {
    if (kernels::runs_avx512()) return kAvx512Kernels;
    if (kernels::runs_avx2_fma()) return kAvx2Kernels;
    return kSse2Kernels;
}

}  // namespace

UnaryKernel kernel(Unary f) {
    static const KernelTable& table = table_for_this_processor();
    return table.unary[static_cast<std::size_t>(f)];
}

}  // namespace ndarray::compute::vmath
