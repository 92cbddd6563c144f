/*
 * Queries the processor's vector extensions on first use and answers later calls from that cached
 * result.
 */
#include "processor_features.h"

namespace vyx::array::kernels {

namespace {

struct Features {
    bool avx512 = false;
    bool avx2_fma = false;
};

Features detect() {
    __builtin_cpu_init();
    Features f;
    // Both are required: the 64-bit division loops use DQ instructions as well as F.
    f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    f.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return f;
}

const Features& features() {
    static const Features f = detect();
    return f;
}

}  // namespace

bool runs_avx512() { return features().avx512; }
bool runs_avx2_fma() { return features().avx2_fma; }

}  // namespace vyx::array::kernels
