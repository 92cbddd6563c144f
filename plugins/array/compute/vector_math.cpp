/*
 * Chooses a kernel table by the processor's instruction sets, widest first, and answers kernel
 * lookups from it.
 */
#include "vector_math.h"

namespace ndarray::compute::vmath {

namespace {

const KernelTable& table_for_this_processor() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kAvx512Kernels;
    // FMA has its own feature bit, so a processor with AVX2 alone gets the SSE2 table.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kAvx2Kernels;
    return kSse2Kernels;
}

}  // namespace

UnaryKernel kernel(Unary f) {
    // Detection runs once, on the first call; concurrent first calls wait for it.
    static const KernelTable& table = table_for_this_processor();
    return table.unary[static_cast<std::size_t>(f)];
}

}  // namespace ndarray::compute::vmath
