// The exponential of doubles in AVX-512 vectors, 8 lanes at a time.
//
// Method. With N = 16, k = round(x N / ln 2), j = k mod N and e = (k - j) / N:
//     exp(x) = 2^e 2^(j/N) exp(r),   r = x - k ln2/N,   |r| <= ln2/(2N) (+ rounding) < 0.0217.
// 2^(j/N) comes from a table as T[j] (the double nearest to it) times 1 + t[j] (t[j] the double
// nearest to the relative remainder, |t[j]| < 2^-53); the two are picked by one permute each.
// exp(r) - 1 is its Taylor polynomial p(r) of degree 7 evaluated with fused multiply-adds, and
//     exp(x) ~ s + s (t[j] + p(r)),   s = T[j] 2^e (exact: e is added to T[j]'s exponent field).
//
// Error bound (ULP of the result, for -704 <= x <= 704; outside, see below). The final fused
// multiply-add rounds once: at most 0.5 ULP. Everything before it is relative to s:
// - r: k ln2/N is split as k C1 + k C2 with C1 of 37 significant bits, so x - k C1 is exact
//   (k C1 fits 53 bits for |k| < 2^15, and x lies within a factor 2 of k C1 when k != 0), and
//   the one rounding of r is at most half an ULP of |r| < 2^-5: 2^-58; C1 + C2 differs from
//   ln2/N by less than 2^-95, times |k| < 2^14: below 2^-80;
// - the Taylor remainder: |r|^8 / 8! e^|r| < 1.3e-18 < 2^-59;
// - rounding inside p(r) and in t[j] + p(r): r^2 q(r) is below 2^-12, so the roundings inside
//   it stay below 2^-63 each; the two roundings at the size of r (r + t[j], then adding
//   r^2 q(r)) at most 2^-58 each;
// - dropping the product t[j] p(r): below 2^-53 x 0.0217 < 2^-58.5; the table: below 2^-106.
// Together below 4.4 x 2^-58 relative to s; the result is at least 0.978 s, and an error of
// e relative to the result is at most e 2^53 ULP, so this part stays below 0.15 ULP and the
// total error below 0.65 ULP (measured against a long double reference over tens of millions
// of inputs: tests/array/vector_math_kernels_test.cpp).
//
// Lanes outside [-704, 704] (where 2^e would leave the normal range or the result overflow or
// become subnormal), and NaN, take the C library's exp, so infinities, NaN, overflow to inf and
// gradual underflow are its own. exp(+-0) is exactly 1.
#pragma GCC diagnostic push
// GCC 12 falsely reports the placeholder operand of its AVX-512 intrinsics as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdint>

#include "vector_math.h"

namespace vyx::array::compute::vmath {

namespace {

// T[j]: the double nearest to 2^(j/16).
alignas(64) constexpr double kScale[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};
// t[j]: the double nearest to (2^(j/16) - T[j]) / T[j].
alignas(64) constexpr double kScaleTail[16] = {
    0.0,                    0x1.79aa65d837b6dp-54,  -0x1.01b15eaa59348p-55, 0x1.68efde3a8a894p-54,
    0x1.34d754db0abb6p-55,  0x1.59f48a72a4c6dp-55,  0x1.690cebb7aafb0p-56,  0x1.063e1e21c5409p-54,
    -0x1.3b3efbf5e2228p-54, -0x1.b32dcb94da51dp-56, 0x1.db72fc1f0eab4p-55,  0x1.1affc2b91ce27p-56,
    0x1.c1a7792cb3387p-55,  0x1.36eae30af0cb3p-56,  0x1.4a385a63d07a7p-56,  -0x1.ff7128fd391f0p-55};

constexpr double kInvLn2N = 0x1.71547652b82fep+4;  // 16 / ln 2
constexpr double kLn2NHigh = 0x1.62e42fefa0000p-5;  // ln2/16, 37 significant bits
constexpr double kLn2NLow = 0x1.cf79abc9e3b3ap-44;  // ln2/16 - kLn2NHigh
// Adding 1.5 * 2^52 rounds to an integer k held in the low bits of the sum.
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kLimit = 704.0;

struct ExpConstants {
    __m512d scale_low = _mm512_load_pd(kScale);
    __m512d scale_high = _mm512_load_pd(kScale + 8);
    __m512d tail_low = _mm512_load_pd(kScaleTail);
    __m512d tail_high = _mm512_load_pd(kScaleTail + 8);
    __m512d inv_ln2_n = _mm512_set1_pd(kInvLn2N);
    __m512d shift = _mm512_set1_pd(kRoundingShift);
    __m512d minus_ln2_n_high = _mm512_set1_pd(-kLn2NHigh);
    __m512d minus_ln2_n_low = _mm512_set1_pd(-kLn2NLow);
    __m512d limit = _mm512_set1_pd(kLimit);
    // 1/k! for k = 2 .. 7.
    __m512d c2 = _mm512_set1_pd(0.5);
    __m512d c3 = _mm512_set1_pd(0x1.5555555555555p-3);
    __m512d c4 = _mm512_set1_pd(0x1.5555555555555p-5);
    __m512d c5 = _mm512_set1_pd(0x1.1111111111111p-7);
    __m512d c6 = _mm512_set1_pd(0x1.6c16c16c16c17p-10);
    __m512d c7 = _mm512_set1_pd(0x1.a01a01a01a01ap-13);
};

// exp of the lanes of x; lanes outside [-704, 704] or NaN are flagged in *outside (and hold
// no meaningful value).
inline __m512d exp_lanes(const ExpConstants& c, __m512d x, __mmask8* outside) {
    *outside = _mm512_cmp_pd_mask(_mm512_abs_pd(x), c.limit, _CMP_NLE_UQ);
    const __m512d z = _mm512_fmadd_pd(x, c.inv_ln2_n, c.shift);
    const __m512d k = _mm512_sub_pd(z, c.shift);
    const __m512i zbits = _mm512_castpd_si512(z);
    __m512d r = _mm512_fmadd_pd(k, c.minus_ln2_n_high, x);
    r = _mm512_fmadd_pd(k, c.minus_ln2_n_low, r);
    // The low 4 bits of z's bits are j = k mod 16; the permutes read just those.
    const __m512d scale = _mm512_permutex2var_pd(c.scale_low, zbits, c.scale_high);
    const __m512d tail = _mm512_permutex2var_pd(c.tail_low, zbits, c.tail_high);
    // e = floor(k / 16) into the exponent field: bits 4 and up of k, moved to bit 52.
    const __m512i exponent = _mm512_slli_epi64(_mm512_srli_epi64(zbits, 4), 52);
    const __m512d s = _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(scale), exponent));
    // p(r) = r + r^2 q(r), q(r) = 1/2! + r/3! + ... + r^5/7!, q in pairs (shorter chains than
    // one after the other).
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    const __m512d q01 = _mm512_fmadd_pd(c.c3, r, c.c2);
    const __m512d q23 = _mm512_fmadd_pd(c.c5, r, c.c4);
    const __m512d q45 = _mm512_fmadd_pd(c.c7, r, c.c6);
    const __m512d q = _mm512_fmadd_pd(r4, q45, _mm512_fmadd_pd(r2, q23, q01));
    const __m512d t = _mm512_fmadd_pd(r2, q, _mm512_add_pd(r, tail));
    return _mm512_fmadd_pd(s, t, s);
}

// Lanes flagged outside take the C library's exp.
inline __m512d patch_outside(__m512d y, __m512d x, __mmask8 outside) {
    alignas(64) double xs[8];
    alignas(64) double ys[8];
    _mm512_store_pd(xs, x);
    _mm512_store_pd(ys, y);
    for (int lane = 0; lane < 8; ++lane) {
        if (outside & (1u << lane)) ys[lane] = std::exp(xs[lane]);
    }
    return _mm512_load_pd(ys);
}

}  // namespace

void exp_avx512(const double* in, double* out, std::size_t n) {
    const ExpConstants c;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_loadu_pd(in + i);
        __mmask8 outside;
        __m512d y = exp_lanes(c, x, &outside);
        if (outside) y = patch_outside(y, x, outside);
        _mm512_storeu_pd(out + i, y);
    }
    if (i < n) {
        const __mmask8 m = static_cast<__mmask8>((1u << (n - i)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(m, in + i);
        __mmask8 outside;
        __m512d y = exp_lanes(c, x, &outside);
        outside &= m;
        if (outside) y = patch_outside(y, x, outside);
        _mm512_mask_storeu_pd(out + i, m, y);
    }
}

}  // namespace vyx::array::compute::vmath
