// The loop around one SLEEF vector function, shared by the per-instruction-set translation units
// (each compiled for its instruction set). Full vectors are read and written in place; the last
// partial vector goes through a padded buffer, so every element gets the same vector function.
#pragma once

#include <cstddef>
#include <cstring>

#include <sleef.h>

#include "vector_math.h"

namespace ndarray::compute::vmath {

// The vector type a SLEEF function takes.
template <class R, class A>
A argument_of(R (*)(A));

template <std::size_t W, auto F>
void vector_loop(const double* in, double* out, std::size_t n) {
    using V = decltype(argument_of(F));
    static_assert(sizeof(V) == W * sizeof(double));
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        V v;
        std::memcpy(&v, in + i, sizeof v);
        v = F(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    if (i < n) {
        double padded[W] = {};
        std::memcpy(padded, in + i, (n - i) * sizeof(double));
        V v;
        std::memcpy(&v, padded, sizeof v);
        v = F(v);
        std::memcpy(padded, &v, sizeof v);
        std::memcpy(out + i, padded, (n - i) * sizeof(double));
    }
}

namespace {

// Square roots with the processor's own instruction, correctly rounded like the C library's (and
// faster than SLEEF's); the compiler vectorises the loop for the including translation unit's
// instruction set (the kernels are compiled without errno for math functions).
void hardware_sqrt(const double* in, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = __builtin_sqrt(in[i]);
}

}  // namespace

}  // namespace ndarray::compute::vmath

// SLEEF's exponential for one instruction set.
#define NDARRAY_VMATH_SLEEF_EXP(W, ISA) &vector_loop<W, Sleef_expd##W##_u10##ISA>

// The table of one instruction set: W its lane count, ISA SLEEF's suffix, EXP the exponential's
// kernel. The order follows Unary.
#define NDARRAY_VMATH_TABLE(W, ISA, EXP)                               \
    {{                                                                    \
        EXP,                                                              \
        &vector_loop<W, Sleef_expm1d##W##_u10##ISA>,                   \
        &vector_loop<W, Sleef_logd##W##_u35##ISA>,                     \
        &vector_loop<W, Sleef_log1pd##W##_u10##ISA>,                   \
        &hardware_sqrt,                                                   \
        &vector_loop<W, Sleef_cbrtd##W##_u35##ISA>,                    \
        &vector_loop<W, Sleef_sind##W##_u35##ISA>,                     \
        &vector_loop<W, Sleef_cosd##W##_u35##ISA>,                     \
        &vector_loop<W, Sleef_tand##W##_u35##ISA>,                     \
        &vector_loop<W, Sleef_sinhd##W##_u35##ISA>,                    \
        &vector_loop<W, Sleef_coshd##W##_u35##ISA>,                    \
        &vector_loop<W, Sleef_tanhd##W##_u35##ISA>,                    \
    }}
