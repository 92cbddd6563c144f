// NDARRAY_HOT_LOOP marks a plain loop over array storage that gains from wider vectors: the
// compiler builds it twice, for baseline x86-64 and for AVX2, and the loader picks the copy the
// processor runs. The rest of the library stays baseline x86-64, so it loads on any x86-64.
// FMA is left out of the AVX2 copy so that results are the same on every machine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NDARRAY_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define NDARRAY_HOT_LOOP
#endif
