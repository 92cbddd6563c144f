// Element-wise mathematical functions over double storage in the widest vectors the processor
// runs (AVX-512, AVX2 with FMA, or SSE2; chosen once at run time, so the plug-in loads on any
// x86-64 processor). Every function is within 1 ULP of the exact result:
// - the square root is the processor's instruction (correctly rounded, the C library's result);
// - the exponential on AVX-512 is our own kernel, within 0.65 ULP (exp_avx512.cpp);
// - the cube and the angle conversions are computed with one rounding of an exact or nearly
//   exact sum (compensated products), within 0.5 ULP and a hair (subnormal results within 0.75
//   ULP);
// - everything else comes from the SLEEF vector math library in its 1.0-ULP forms, with the
//   inputs where those forms are not within 1 ULP handed to the C library: sinh and cosh beyond
//   |x| = 709 (the vector forms overflow early there; the C library's long double forms give the
//   result within 0.5 ULP), log1p beyond 1e306 (the vector form answers infinity above 1e307),
//   tan and log1p of subnormal x (the vector forms lose the sign of -2^-1074), lgamma of x <= 0
//   and x >= 1e305, tgamma of x < -170 and at its poles (results near the roots of lgamma and
//   subnormal results of tgamma, where the C library is better).
// Results may so differ from the C library's in the last bit; special values (infinities, NaN,
// signed zeros, domain errors) are those of the C library, NaN bits included: a NaN input comes
// back quieted with its sign and payload, and a domain error gives the processor's default NaN.
#pragma once

#include <cstddef>
#include <vector>

namespace vyx::array::compute::vmath {

enum class Unary {
    Exp, Expm1, Log, Log1p, Sqrt, Cbrt, Sin, Cos, Tan, Sinh, Cosh, Tanh, Tgamma, Lgamma,
    Cube, RadiansToDegrees, DegreesToRadians, Count
};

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

}  // namespace vyx::array::compute::vmath
