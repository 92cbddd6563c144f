/*
 * Builds the list of kernel tables this processor can run, widest first, and serves lookups from
 * the front one, chosen on the first call.
 */
#include "vector_math.h"

#include "processor_features.h"

namespace vyx::array::compute::vmath {

namespace {

const KernelTable& table_for_this_processor() { return *runnable_kernel_tables().front().table; }

}  // namespace

std::vector<NamedKernelTable> runnable_kernel_tables() {
    std::vector<NamedKernelTable> tables;
    if (kernels::runs_avx512()) tables.push_back({"avx512", &kAvx512Kernels});
    if (kernels::runs_avx2_fma()) tables.push_back({"avx2", &kAvx2Kernels});
    // Needs no test, since SSE2 is part of x86-64; front() therefore has an entry.
    tables.push_back({"sse2", &kSse2Kernels});
    return tables;
}

UnaryKernel kernel(Unary f) {
    static const KernelTable& table = table_for_this_processor();
    return table.unary[static_cast<std::size_t>(f)];
}

}  // namespace vyx::array::compute::vmath
