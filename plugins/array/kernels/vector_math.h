// Element-wise mathematical functions over double storage in the widest vectors the processor
// runs (AVX-512, AVX2 with FMA, or SSE2; chosen once at run time, so the plug-in loads on any
// x86-64 processor). The square root is the processor's instruction (correctly rounded, the C
// library's result); the exponential on AVX-512 is our own kernel, within 0.65 ULP
// (exp_avx512.cpp); everything else comes from the SLEEF vector math library, whose error
// bounds are: the exponentials and log1p within 1.0 ULP, the other functions within 3.5 ULP
// (its faster variants, as accurate as the vector kernels numpy runs). Results may so differ
// from the C library's in the last bits; special values (infinities, NaN, signed zeros, domain
// errors) are those of the C library.
#pragma once

#include <cstddef>
#include <vector>

namespace ndarray::compute::vmath {

enum class Unary { Exp, Expm1, Log, Log1p, Sqrt, Cbrt, Sin, Cos, Tan, Sinh, Cosh, Tanh, Count };

// out[i] = f(in[i]) for i < n; `in` may be `out`.
using UnaryKernel = void (*)(const double* in, double* out, std::size_t n);

// The kernel of f for this processor.
UnaryKernel kernel(Unary f);

// One table of kernels per instruction set, indexed by Unary (vector_math_<isa>.cpp).
struct KernelTable {
    UnaryKernel unary[static_cast<std::size_t>(Unary::Count)];
};
extern const KernelTable kAvx512Kernels;
extern const KernelTable kAvx2Kernels;
extern const KernelTable kSse2Kernels;

// The exponential in AVX-512 vectors, within 0.65 ULP (exp_avx512.cpp).
void exp_avx512(const double* in, double* out, std::size_t n);

// The tables this processor runs, the one kernel() uses first, each with its name.
struct NamedKernelTable {
    const char* name;
    const KernelTable* table;
};
std::vector<NamedKernelTable> runnable_kernel_tables();

}  // namespace ndarray::compute::vmath
