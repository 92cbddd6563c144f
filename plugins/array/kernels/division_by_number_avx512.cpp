// Division loops for processors with AVX-512 (F and DQ; compiled with -mavx512f -mavx512dq and
// used only where they run). The method is that of integer_divisor.h, lane by lane; the last
// partial vector is read and written under a mask, so every element takes the same path.
// Everything here has internal linkage: no inline code compiled for AVX-512 is shared with the
// rest of the plug-in.
// GCC 12 warns of the placeholder operand its AVX-512 intrinsics start from as "maybe
// uninitialized" (a known false report); the warning is off for the intrinsics header only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "division_by_number.h"

namespace vyx::array::kernels {

namespace {

// int32: 16 lanes. The high halves of the 32 x 32-bit products come from two multiplies, one
// for the even lanes and one for the odd lanes.
struct Divisor32 {
    static constexpr std::size_t kLanes = 16;
    // The first `count` (< 16) lanes, read and written under a mask.
    static __m512i load_first(const std::int32_t* p, std::size_t count) {
        return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << count) - 1), p);
    }
    static void store_first(std::int32_t* p, std::size_t count, __m512i v) {
        _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << count) - 1), v);
    }

    __m512i divisor, multiplier, sign;
    __m128i shift;
    explicit Divisor32(const DivisorConstants<std::int32_t>& c)
        : divisor(_mm512_set1_epi32(c.divisor)),
          multiplier(_mm512_set1_epi64(c.multiplier)),
          sign(_mm512_set1_epi32(c.divisor < 0 ? -1 : 0)),
          shift(_mm_cvtsi32_si128(c.shift)) {}

    template <bool PowerOfTwo>
    __m512i quotients(__m512i x) const {
        const __m512i magnitude = _mm512_abs_epi32(x);  // the most negative value gives 2^31
        __m512i q;
        if constexpr (PowerOfTwo) {
            q = _mm512_srl_epi32(magnitude, shift);
        } else {
            const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(magnitude, multiplier), 32);
            const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(magnitude, 32), multiplier);
            const __m512i hi = _mm512_mask_blend_epi32(0xAAAA, even, odd);
            const __m512i half = _mm512_srli_epi32(_mm512_sub_epi32(magnitude, hi), 1);
            q = _mm512_srl_epi32(_mm512_add_epi32(half, hi), shift);
        }
        // Negate where the signs of element and divisor differ: (q ^ s) - s with s all ones.
        const __m512i s = _mm512_xor_si512(_mm512_srai_epi32(x, 31), sign);
        return _mm512_sub_epi32(_mm512_xor_si512(q, s), s);
    }
    template <bool PowerOfTwo>
    __m512i remainders(__m512i x) const {
        return _mm512_sub_epi32(x, _mm512_mullo_epi32(quotients<PowerOfTwo>(x), divisor));
    }
};

// int64: 8 lanes. No instruction gives the high half of a 64 x 64-bit product, so it is built
// from four 32 x 32-bit products. Where a divisor that is not a power of two and every element
// of a vector lie within 2^52, the quotient of the doubles is used instead (cheaper): both
// convert exactly, and the rounded double quotient stays on the same side of every integer as
// the exact one (an inexact quotient is at least 1/|d| away from an integer, more than its
// rounding error |a / d| 2^-53), so truncating it gives the integer quotient.
constexpr std::int64_t kExactInDouble = std::int64_t{1} << 52;

struct Divisor64 {
    static constexpr std::size_t kLanes = 8;
    static __m512i load_first(const std::int64_t* p, std::size_t count) {
        return _mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << count) - 1), p);
    }
    static void store_first(std::int64_t* p, std::size_t count, __m512i v) {
        _mm512_mask_storeu_epi64(p, static_cast<__mmask8>((1u << count) - 1), v);
    }

    __m512i divisor, multiplier_low, multiplier_high, sign, exact_limit;
    __m512d divisor_double;
    __m128i shift;
    bool divisor_in_double;
    explicit Divisor64(const DivisorConstants<std::int64_t>& c)
        : divisor(_mm512_set1_epi64(c.divisor)),
          multiplier_low(_mm512_set1_epi64(static_cast<std::int64_t>(c.multiplier & 0xffffffffu))),
          multiplier_high(_mm512_set1_epi64(static_cast<std::int64_t>(c.multiplier >> 32))),
          sign(_mm512_set1_epi64(c.divisor < 0 ? -1 : 0)),
          exact_limit(_mm512_set1_epi64(kExactInDouble)),
          divisor_double(_mm512_set1_pd(static_cast<double>(c.divisor))),
          shift(_mm_cvtsi32_si128(c.shift)),
          divisor_in_double(c.divisor >= -kExactInDouble && c.divisor <= kExactInDouble) {}

    // High 64 bits of the unsigned 128-bit products a * multiplier.
    __m512i high_products(__m512i a) const {
        const __m512i a_high = _mm512_srli_epi64(a, 32);
        const __m512i ll = _mm512_mul_epu32(a, multiplier_low);
        const __m512i lh = _mm512_mul_epu32(a, multiplier_high);
        const __m512i hl = _mm512_mul_epu32(a_high, multiplier_low);
        const __m512i hh = _mm512_mul_epu32(a_high, multiplier_high);
        const __m512i middle = _mm512_add_epi64(hl, _mm512_srli_epi64(ll, 32));
        const __m512i middle2 =
            _mm512_add_epi64(_mm512_and_si512(middle, _mm512_set1_epi64(0xffffffff)), lh);
        return _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(middle, 32)),
                                _mm512_srli_epi64(middle2, 32));
    }

    template <bool PowerOfTwo>
    __m512i quotients(__m512i x) const {
        const __m512i magnitude = _mm512_abs_epi64(x);  // the most negative value gives 2^63
        __m512i q;
        if constexpr (PowerOfTwo) {
            q = _mm512_srl_epi64(magnitude, shift);
        } else {
            if (divisor_in_double && _mm512_cmpgt_epu64_mask(magnitude, exact_limit) == 0) {
                return _mm512_cvttpd_epi64(
                    _mm512_div_pd(_mm512_cvtepi64_pd(x), divisor_double));
            }
            const __m512i hi = high_products(magnitude);
            const __m512i half = _mm512_srli_epi64(_mm512_sub_epi64(magnitude, hi), 1);
            q = _mm512_srl_epi64(_mm512_add_epi64(half, hi), shift);
        }
        const __m512i s = _mm512_xor_si512(_mm512_srai_epi64(x, 63), sign);
        return _mm512_sub_epi64(_mm512_xor_si512(q, s), s);
    }
    template <bool PowerOfTwo>
    __m512i remainders(__m512i x) const {
        return _mm512_sub_epi64(x, _mm512_mullo_epi64(quotients<PowerOfTwo>(x), divisor));
    }
};

template <class T, class Divisor, bool PowerOfTwo, bool Remainder>
void loop(const T* a, const Divisor& d, T* out, std::size_t n) {
    constexpr std::size_t kLanes = Divisor::kLanes;
    auto apply = [&](__m512i x) {
        if constexpr (Remainder) return d.template remainders<PowerOfTwo>(x);
        else return d.template quotients<PowerOfTwo>(x);
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        _mm512_storeu_si512(out + i, apply(_mm512_loadu_si512(a + i)));
    }
    if (i < n) Divisor::store_first(out + i, n - i, apply(Divisor::load_first(a + i, n - i)));
}

template <class T, class Divisor, bool Remainder>
void divide(const T* a, const DivisorConstants<T>& c, T* out, std::size_t n) {
    const Divisor d(c);
    if (c.power_of_two) loop<T, Divisor, true, Remainder>(a, d, out, n);
    else loop<T, Divisor, false, Remainder>(a, d, out, n);
}

}  // namespace

const DivisionKernels kAvx512Division = {
    "avx512", &divide<std::int32_t, Divisor32, false>, &divide<std::int32_t, Divisor32, true>,
    &divide<std::int64_t, Divisor64, false>, &divide<std::int64_t, Divisor64, true>};

}  // namespace vyx::array::kernels
