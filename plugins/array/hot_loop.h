// NDARRAY_HOT_LOOP marks a plain loop over array storage that gains from wider vectors: the
// compiler builds it three times, for baseline x86-64, AVX2 and AVX-512 (x86-64-v4), and the loader picks
// the copy the processor runs. The rest of the library stays baseline x86-64, so it loads on any
// x86-64. The plug-in is compiled without contracting a * b + c into one fused operation, so the
// copies give the same results on every machine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NDARRAY_HOT_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define NDARRAY_HOT_LOOP
#endif
