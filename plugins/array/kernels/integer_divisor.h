// Quotient and remainder of integer elements by one divisor fixed for a whole loop, without the
// slow integer divide instruction: the divisor's magnitude D becomes a multiplier and a shift
// (division by an invariant integer through a reciprocal one bit wider than the type), applied
// to each element's magnitude, and the sign is put back. Exact for every dividend and every
// divisor other than 0; quotients truncate toward zero like the / operator, and the most
// negative value divided by -1 wraps to itself (remainder 0).
//
// For a magnitude a of the unsigned type U (b bits) and D not a power of two, with
// s = floor(log2 D), the multiplier is the low b bits of m = ceil(2^(b + s + 1) / D) (m itself
// lies between 2^b and 2^(b + 1)), and
//     hi = (a * (m - 2^b)) >> b,   a / D = (((a - hi) >> 1) + hi) >> s,
// which equals floor(a * m / 2^(b + s + 1)) without a (b + 1)-bit product. A power of two 2^k
// (1 included) is a shift by k.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vyx::array {

// The constants of one divisor as plain data, read by the vector kernels (kernels/division_*.cpp).
template <class T>
struct DivisorConstants {
    T divisor;
    std::make_unsigned_t<T> multiplier;  // 0 for a power of two
    int shift;                           // s above, or k for a power of two 2^k
    bool power_of_two;
};

template <class T>
class IntegerDivisor {
public:
    using U = std::make_unsigned_t<T>;
    using Wide = std::conditional_t<sizeof(T) == 4, std::uint64_t, unsigned __int128>;
    static constexpr int kBits = 8 * sizeof(T);

    // d must not be 0.
    explicit IntegerDivisor(T d) {
        c_.divisor = d;
        const U magnitude = d < 0 ? U(0) - static_cast<U>(d) : static_cast<U>(d);
        c_.shift = 63 - __builtin_clzll(static_cast<unsigned long long>(magnitude));
        c_.power_of_two = (magnitude & (magnitude - 1)) == 0;
        c_.multiplier = 0;
        if (c_.power_of_two) return;
        // 2^(b + s + 1) / D = 2 * q + 2 * r / D with q, r the quotient and remainder of
        // 2^(b + s) by D; its ceiling less 2^b (q < 2^b as D > 2^s).
        const Wide top = static_cast<Wide>(1) << (kBits + c_.shift);
        U m = static_cast<U>(top / magnitude);
        const U rem = static_cast<U>(top % magnitude);
        m += m;
        const U twice_rem = rem + rem;
        if (twice_rem >= magnitude || twice_rem < rem) m += 1;
        c_.multiplier = m + 1;
    }

    const DivisorConstants<T>& constants() const { return c_; }
    bool power_of_two() const { return c_.power_of_two; }

    // a / D for a magnitude a; PowerOfTwo must equal power_of_two() (taken out of the loop).
    template <bool PowerOfTwo>
    U magnitude_quotient(U a) const {
        if constexpr (PowerOfTwo) {
            return a >> c_.shift;
        } else {
            const U hi = static_cast<U>((static_cast<Wide>(c_.multiplier) * a) >> kBits);
            return static_cast<U>((static_cast<U>(a - hi) >> 1) + hi) >> c_.shift;
        }
    }

    template <bool PowerOfTwo>
    T quotient(T a) const {
        const bool negative = (a < 0) != (c_.divisor < 0);
        const U ua = a < 0 ? U(0) - static_cast<U>(a) : static_cast<U>(a);
        const U q = magnitude_quotient<PowerOfTwo>(ua);
        return static_cast<T>(negative ? U(0) - q : q);
    }

    template <bool PowerOfTwo>
    T remainder(T a) const {
        return static_cast<T>(static_cast<U>(a) -
                              static_cast<U>(static_cast<U>(quotient<PowerOfTwo>(a)) *
                                             static_cast<U>(c_.divisor)));
    }

private:
    DivisorConstants<T> c_;
};

}  // namespace vyx::array
