// Division loops for processors with AVX2 (compiled with -mavx2 -mfma and used only where they
// run). The method is that of integer_divisor.h, lane by lane; the last elements that fill no
// whole vector are copied into a padded vector and back, so every element takes the same path.
// Everything here has internal linkage: no inline code compiled for AVX2 is shared with the rest
// of the plug-in.
#include <immintrin.h>

#include <cstring>

#include "division_by_number.h"

namespace vyx::array::kernels {

namespace {

// int32: 8 lanes; the high halves of the 32 x 32-bit products from two multiplies (even and
// odd lanes).
struct Divisor32 {
    static constexpr std::size_t kLanes = 8;
    __m256i divisor, multiplier, sign;
    __m128i shift;
    explicit Divisor32(const DivisorConstants<std::int32_t>& c)
        : divisor(_mm256_set1_epi32(c.divisor)),
          multiplier(_mm256_set1_epi64x(c.multiplier)),
          sign(_mm256_set1_epi32(c.divisor < 0 ? -1 : 0)),
          shift(_mm_cvtsi32_si128(c.shift)) {}

    template <bool PowerOfTwo>
    __m256i quotients(__m256i x) const {
        const __m256i magnitude = _mm256_abs_epi32(x);  // the most negative value gives 2^31
        __m256i q;
        if constexpr (PowerOfTwo) {
            q = _mm256_srl_epi32(magnitude, shift);
        } else {
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(magnitude, multiplier), 32);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), multiplier);
            const __m256i hi = _mm256_blend_epi32(even, odd, 0xAA);
            const __m256i half = _mm256_srli_epi32(_mm256_sub_epi32(magnitude, hi), 1);
            q = _mm256_srl_epi32(_mm256_add_epi32(half, hi), shift);
        }
        const __m256i s = _mm256_xor_si256(_mm256_srai_epi32(x, 31), sign);
        return _mm256_sub_epi32(_mm256_xor_si256(q, s), s);
    }
    template <bool PowerOfTwo>
    __m256i remainders(__m256i x) const {
        return _mm256_sub_epi32(x, _mm256_mullo_epi32(quotients<PowerOfTwo>(x), divisor));
    }
};

// int64: 4 lanes; the high half of the 64 x 64-bit product from four 32 x 32-bit products, the
// low half (for remainders) from three.
struct Divisor64 {
    static constexpr std::size_t kLanes = 4;
    __m256i divisor, divisor_high, multiplier_low, multiplier_high, sign;
    __m128i shift;
    explicit Divisor64(const DivisorConstants<std::int64_t>& c)
        : divisor(_mm256_set1_epi64x(c.divisor)),
          divisor_high(_mm256_set1_epi64x(static_cast<std::int64_t>(
              static_cast<std::uint64_t>(c.divisor) >> 32))),
          multiplier_low(_mm256_set1_epi64x(static_cast<std::int64_t>(c.multiplier & 0xffffffffu))),
          multiplier_high(_mm256_set1_epi64x(static_cast<std::int64_t>(c.multiplier >> 32))),
          sign(_mm256_set1_epi64x(c.divisor < 0 ? -1 : 0)),
          shift(_mm_cvtsi32_si128(c.shift)) {}

    __m256i high_products(__m256i a) const {
        const __m256i a_high = _mm256_srli_epi64(a, 32);
        const __m256i ll = _mm256_mul_epu32(a, multiplier_low);
        const __m256i lh = _mm256_mul_epu32(a, multiplier_high);
        const __m256i hl = _mm256_mul_epu32(a_high, multiplier_low);
        const __m256i hh = _mm256_mul_epu32(a_high, multiplier_high);
        const __m256i middle = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));
        const __m256i middle2 =
            _mm256_add_epi64(_mm256_and_si256(middle, _mm256_set1_epi64x(0xffffffff)), lh);
        return _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(middle, 32)),
                                _mm256_srli_epi64(middle2, 32));
    }

    template <bool PowerOfTwo>
    __m256i quotients(__m256i x) const {
        const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
        const __m256i magnitude = _mm256_sub_epi64(_mm256_xor_si256(x, negative), negative);
        __m256i q;
        if constexpr (PowerOfTwo) {
            q = _mm256_srl_epi64(magnitude, shift);
        } else {
            const __m256i hi = high_products(magnitude);
            const __m256i half = _mm256_srli_epi64(_mm256_sub_epi64(magnitude, hi), 1);
            q = _mm256_srl_epi64(_mm256_add_epi64(half, hi), shift);
        }
        const __m256i s = _mm256_xor_si256(negative, sign);
        return _mm256_sub_epi64(_mm256_xor_si256(q, s), s);
    }
    template <bool PowerOfTwo>
    __m256i remainders(__m256i x) const {
        const __m256i q = quotients<PowerOfTwo>(x);
        // Low 64 bits of q * divisor.
        const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(q, 32), divisor),
                                               _mm256_mul_epu32(q, divisor_high));
        const __m256i product =
            _mm256_add_epi64(_mm256_mul_epu32(q, divisor), _mm256_slli_epi64(cross, 32));
        return _mm256_sub_epi64(x, product);
    }
};

template <class T, class Divisor, bool PowerOfTwo, bool Remainder>
void loop(const T* a, const Divisor& d, T* out, std::size_t n) {
    constexpr std::size_t kLanes = Divisor::kLanes;
    auto apply = [&](__m256i x) {
        if constexpr (Remainder) return d.template remainders<PowerOfTwo>(x);
        else return d.template quotients<PowerOfTwo>(x);
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), apply(x));
    }
    if (i < n) {
        T padded[kLanes] = {};
        std::memcpy(padded, a + i, (n - i) * sizeof(T));
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(padded), apply(x));
        std::memcpy(out + i, padded, (n - i) * sizeof(T));
    }
}

template <class T, class Divisor, bool Remainder>
void divide(const T* a, const DivisorConstants<T>& c, T* out, std::size_t n) {
    const Divisor d(c);
    if (c.power_of_two) loop<T, Divisor, true, Remainder>(a, d, out, n);
    else loop<T, Divisor, false, Remainder>(a, d, out, n);
}

}  // namespace

const DivisionKernels kAvx2Division = {
    "avx2", &divide<std::int32_t, Divisor32, false>, &divide<std::int32_t, Divisor32, true>,
    &divide<std::int64_t, Divisor64, false>, &divide<std::int64_t, Divisor64, true>};

}  // namespace vyx::array::kernels
