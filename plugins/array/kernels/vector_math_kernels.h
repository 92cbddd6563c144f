// The loops behind the kernel tables, shared by the per-instruction-set translation units (each
// compiled for its instruction set): one around a SLEEF vector function, with the inputs that
// function does not serve well handed to the C library, and plain loops the compiler vectorises.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <immintrin.h>
#include <sleef.h>

#include "vector_math.h"

namespace vyx::array::compute::vmath {

// The vector type a SLEEF function takes.
template <class R, class A>
A argument_of(R (*)(A));

// Inputs a vector function serves itself: all of them.
struct AllInputs {
    static bool handed_over(double) { return false; }
    static double value(double) { return 0.0; }
};

// True when Own hands over any of the m inputs at p.
template <class Own>
inline bool any_handed_over(const double* p, std::size_t m) {
    if constexpr (std::is_same_v<Own, AllInputs>) {
        return false;
    } else {
        bool any = false;
        for (std::size_t k = 0; k < m; ++k) any |= Own::handed_over(p[k]);
        return any;
    }
}

// The NaN the processor makes for an invalid operation (the C library's answer to log(-1) or
// sin(inf)).
inline constexpr std::uint64_t kDefaultNaNBits = 0xfff8000000000000u;

// Whether any lane of v is NaN, in one comparison of the whole vector (each vector width is
// compiled for its own instruction set).
template <class V>
inline bool any_nan_lane(V v) {
    if constexpr (sizeof(V) == 64) {
        return _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q) != 0;
    } else if constexpr (sizeof(V) == 32) {
        return _mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)) != 0;
    } else {
        static_assert(sizeof(V) == 16);
        return _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0;
    }
}

// F over the W inputs x into out (out may hold x's storage). NaN results are those of the C
// library: an input NaN comes back quieted with its sign and payload, and an input outside the
// function's domain gives the default NaN, where the SLEEF forms answer NaNs of their own (all
// bits set, or a payload made of the input's bits).
template <std::size_t W, auto F>
inline void vector_at(const double* x, double* out) {
    using V = decltype(argument_of(F));
    static_assert(sizeof(V) == W * sizeof(double));
    V v;
    std::memcpy(&v, x, sizeof v);
    v = F(v);
    if (any_nan_lane(v)) [[unlikely]] {
        // x still holds the inputs: out is written last.
        double a[W], y[W], invalid;
        std::memcpy(a, x, sizeof a);
        std::memcpy(y, &v, sizeof y);
        std::memcpy(&invalid, &kDefaultNaNBits, sizeof invalid);
        for (std::size_t k = 0; k < W; ++k)
            if (y[k] != y[k]) y[k] = a[k] != a[k] ? a[k] + a[k] : invalid;
        std::memcpy(&v, y, sizeof v);
    }
    std::memcpy(out, &v, sizeof v);
}

// F over one vector whose inputs Own partly hands over: those take Own::value (from a copy of
// the inputs, since `in` may be `out`).
template <std::size_t W, auto F, class Own>
inline void vector_handing_over(const double* in, double* out) {
    double x[W];
    std::memcpy(x, in, sizeof x);
    vector_at<W, F>(x, out);
    for (std::size_t k = 0; k < W; ++k)
        if (Own::handed_over(x[k])) out[k] = Own::value(x[k]);
}

// Full vectors are read and written in place; the last partial vector goes through a padded
// buffer, so every element gets the same vector function. Inputs for which Own::handed_over is
// true take Own::value instead.
template <std::size_t W, auto F, class Own = AllInputs>
void vector_loop(const double* in, double* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        if (any_handed_over<Own>(in + i, W)) {
            vector_handing_over<W, F, Own>(in + i, out + i);
        } else {
            vector_at<W, F>(in + i, out + i);
        }
    }
    if (i < n) {
        double x[W] = {}, y[W];
        std::memcpy(x, in + i, (n - i) * sizeof(double));
        vector_handing_over<W, F, Own>(x, y);
        std::memcpy(out + i, y, (n - i) * sizeof(double));
    }
}

// A plain element-wise loop: Core::value over blocks of inputs, the compiler vectorising it; a
// block holding an input for which Core::rare is true runs element by element with
// Core::rare_value for those inputs. Each block is tested before it is written, so `in` may be
// `out`.
template <class Core>
void blocked_loop(const double* in, double* out, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = n - i < kBlock ? n - i : kBlock;
        const double* x = in + i;
        double* y = out + i;
        bool rare = false;
        for (std::size_t k = 0; k < m; ++k) rare |= Core::rare(x[k]);
        if (!rare) {
#pragma GCC ivdep
            for (std::size_t k = 0; k < m; ++k) y[k] = Core::value(x[k]);
        } else {
            for (std::size_t k = 0; k < m; ++k)
                y[k] = Core::rare(x[k]) ? Core::rare_value(x[k]) : Core::value(x[k]);
        }
    }
}

// sinh and cosh beyond |x| = 709: the vector forms compute e^|x| / 2 through e^|x|, which
// overflows from 709.78 on although the results stay finite up to 710.4758; the C library's
// long double forms give them within 0.5 ULP (and infinity beyond).
struct SinhBeyond709 {
    static bool handed_over(double x) { return std::fabs(x) > 709.0; }
    static double value(double x) { return static_cast<double>(sinhl(x)); }
};
struct CoshBeyond709 {
    static bool handed_over(double x) { return std::fabs(x) > 709.0; }
    static double value(double x) { return static_cast<double>(coshl(x)); }
};

// Subnormal x, for which tan and log1p are x itself: the vector forms answer +0 for -2^-1074,
// losing the sign.
inline bool subnormal(double x) { return x != 0.0 && std::fabs(x) < std::numeric_limits<double>::min(); }

// log1p beyond 1e306 (the vector form answers infinity for every x above 1e307, while the results
// stay below 710) and of subnormal x.
struct Log1pLargeOrSubnormal {
    static bool handed_over(double x) { return x > 1e306 || subnormal(x); }
    static double value(double x) { return std::log1p(x); }
};

struct TanOfSubnormals {
    static bool handed_over(double x) { return subnormal(x); }
    static double value(double x) { return std::tan(x); }
};

// lgamma of x <= 0 (the vector form is exact only to about 1e-15 in absolute terms there, which
// is far from 1 ULP near the roots close to each negative integer), of x >= 1e305 (it may
// overflow early) and of NaN: the C library's.
struct LgammaOutside {
    static bool handed_over(double x) { return !(x > 0.0 && x < 1e305); }
    static double value(double x) {
        int sign = 0;
        return ::lgamma_r(x, &sign);  // the reentrant form leaves the global signgam alone
    }
};

// tgamma of x < -170, whose results are subnormal or zero, and at the poles (the negative
// integers, where the C library's NaN is positive): the C library's (signed zeros, subnormal
// results and NaN as it gives them).
struct TgammaOutside {
    static bool handed_over(double x) { return x < -170.0 || (x < 0.0 && x == std::nearbyint(x)); }
    static double value(double x) { return std::tgamma(x); }
};

namespace {

// a * b + c with one rounding (the instruction where the translation unit has it).
inline double fused(double a, double b, double c) { return __builtin_fma(a, b, c); }

// Square roots with the processor's own instruction, correctly rounded like the C library's (and
// faster than SLEEF's); the compiler vectorises the loop for the including translation unit's
// instruction set (the kernels are compiled without errno for math functions).
void hardware_sqrt(const double* in, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = __builtin_sqrt(in[i]);
}

// x^3 within 0.5 ULP and a hair: x * x = p + e exactly, and x^3 = p x + e x is rounded once. The
// low part e x stays exact only out of the subnormal range: for tiny x the cube is formed of
// x 2^300 and scaled back, exactly for a normal result; a subnormal result is so rounded a second
// time to its coarser grid (within 0.75 of its ULP).
struct CompensatedCube {
    static double value(double x) {
        const double p = x * x;
        return fused(p, x, fused(x, x, -p) * x);
    }
    // Tiny inputs, cubes near or beyond overflow (the plain product is the answer there),
    // infinities and NaN.
    static bool rare(double x) {
        const double m = std::fabs(x);
        return !(m >= 0x1p-300 && m <= 0x1p+340);
    }
    static double rare_value(double x) {
        if (std::fabs(x) < 0x1p-300) return value(x * 0x1p+300) * 0x1p-900;
        const double plain = x * x * x;
        return std::isfinite(plain) ? value(x) : plain;
    }
};

// x times a constant c = high + low (low below half an ULP of high, |low| above 2^-62): x high +
// x low rounded once, within 0.5 ULP and a hair. Where x low falls into the subnormal range but
// the result does not, the product is formed of x 2^600 and scaled back exactly; a subnormal
// result is formed directly (within 0.63 of its ULP).
template <double High, double Low>
struct ScaleByConstant {
    static double value(double x) { return fused(x, High, x * Low); }
    // Inputs whose low product may be subnormal, zeros (x low could have the other sign),
    // infinities and NaN.
    static bool rare(double x) {
        const double m = std::fabs(x);
        return !(m >= 0x1p-960 && m <= std::numeric_limits<double>::max());
    }
    static double rare_value(double x) {
        const double m = std::fabs(x);
        if (m == 0.0 || !(m <= std::numeric_limits<double>::max())) return x * High;
        if (m >= std::numeric_limits<double>::min() / High) return value(x * 0x1p+600) * 0x1p-600;
        return value(x);
    }
};

// 180 / pi and pi / 180 as sums of two doubles.
constexpr double kDegreesPerRadianHigh = 0x1.ca5dc1a63c1f8p+5;
constexpr double kDegreesPerRadianLow = -0x1.1e7ab456405f9p-49;
constexpr double kRadiansPerDegreeHigh = 0x1.1df46a2529d39p-6;
constexpr double kRadiansPerDegreeLow = 0x1.5c1d8becdd291p-62;

}  // namespace

}  // namespace vyx::array::compute::vmath

// SLEEF's exponential for one instruction set.
#define NDARRAY_VMATH_SLEEF_EXP(W, ISA) &vector_loop<W, Sleef_expd##W##_u10##ISA>

// The table of one instruction set: W its lane count, ISA SLEEF's suffix, EXP the exponential's
// kernel. The order follows Unary.
#define NDARRAY_VMATH_TABLE(W, ISA, EXP)                                             \
    {{                                                                                  \
        EXP,                                                                            \
        &vector_loop<W, Sleef_expm1d##W##_u10##ISA>,                                 \
        &vector_loop<W, Sleef_logd##W##_u10##ISA>,                                   \
        &vector_loop<W, Sleef_log1pd##W##_u10##ISA, Log1pLargeOrSubnormal>,               \
        &hardware_sqrt,                                                                 \
        &vector_loop<W, Sleef_cbrtd##W##_u10##ISA>,                                  \
        &vector_loop<W, Sleef_sind##W##_u10##ISA>,                                   \
        &vector_loop<W, Sleef_cosd##W##_u10##ISA>,                                   \
        &vector_loop<W, Sleef_tand##W##_u10##ISA, TanOfSubnormals>,                  \
        &vector_loop<W, Sleef_sinhd##W##_u10##ISA, SinhBeyond709>,                   \
        &vector_loop<W, Sleef_coshd##W##_u10##ISA, CoshBeyond709>,                   \
        &vector_loop<W, Sleef_tanhd##W##_u10##ISA>,                                  \
        &vector_loop<W, Sleef_tgammad##W##_u10##ISA, TgammaOutside>,                 \
        &vector_loop<W, Sleef_lgammad##W##_u10##ISA, LgammaOutside>,                 \
        &blocked_loop<CompensatedCube>,                                                 \
        &blocked_loop<ScaleByConstant<kDegreesPerRadianHigh, kDegreesPerRadianLow>>,    \
        &blocked_loop<ScaleByConstant<kRadiansPerDegreeHigh, kRadiansPerDegreeLow>>,    \
    }}
