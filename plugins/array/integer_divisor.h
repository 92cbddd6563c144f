// Quotient and remainder of integer elements by one divisor fixed for a whole loop, without the
// slow integer divide instruction: the divisor's magnitude D becomes a multiplier and a shift
// (division by an invariant integer through a reciprocal one bit wider than the type), applied
// to each element's magnitude, and the sign is put back. Exact for every dividend and every
// divisor other than 0 and -1 (the callers handle those); quotients truncate toward zero like
// the / operator. For int32 the arithmetic stays in 64-bit lanes and vectorises.
#pragma once

#include <cstdint>
#include <type_traits>

namespace ndarray {

template <class T>
class IntegerDivisor {
public:
    using U = std::make_unsigned_t<T>;
    using Wide = std::conditional_t<sizeof(T) == 4, std::uint64_t, unsigned __int128>;
    static constexpr int kBits = 8 * sizeof(T);

    explicit IntegerDivisor(T d)
        : divisor_(d), negative_(d < 0),
          magnitude_(d < 0 ? U(0) - static_cast<U>(d) : static_cast<U>(d)) {
        shift_ = 63 - __builtin_clzll(static_cast<unsigned long long>(magnitude_));
        if ((magnitude_ & (magnitude_ - 1)) == 0) {
            power_of_two_ = true;
            return;
        }
        // magic = 2^bits less than ceil(2^(bits + 1 + shift) / D); the rounding error stays
        // below one quotient step for every magnitude of the type.
        const Wide top = static_cast<Wide>(1) << (kBits + shift_);
        U m = static_cast<U>(top / magnitude_);
        const U rem = static_cast<U>(top % magnitude_);
        m += m;
        const U twice_rem = rem + rem;
        if (twice_rem >= magnitude_ || twice_rem < rem) m += 1;
        magic_ = m + 1;
    }

    bool power_of_two() const { return power_of_two_; }

    // a / D for a magnitude a; PowerOfTwo must equal power_of_two() (taken out of the loop).
    template <bool PowerOfTwo>
    U magnitude_quotient(U a) const {
        if constexpr (PowerOfTwo) {
            return a >> shift_;
        } else {
            const U hi = static_cast<U>((static_cast<Wide>(magic_) * a) >> kBits);
            return static_cast<U>((static_cast<U>(a - hi) >> 1) + hi) >> shift_;
        }
    }

    template <bool PowerOfTwo>
    T quotient(T a) const {
        const bool negative_a = a < 0;
        const U ua = negative_a ? U(0) - static_cast<U>(a) : static_cast<U>(a);
        const U q = magnitude_quotient<PowerOfTwo>(ua);
        return static_cast<T>(negative_a != negative_ ? U(0) - q : q);
    }

    template <bool PowerOfTwo>
    T remainder(T a) const {
        return static_cast<T>(static_cast<U>(a) -
                              static_cast<U>(static_cast<U>(quotient<PowerOfTwo>(a)) *
                                             static_cast<U>(divisor_)));
    }

private:
    T divisor_;
    bool negative_;
    U magnitude_;
    int shift_ = 0;
    bool power_of_two_ = false;
    U magic_ = 0;
};

}  // namespace ndarray
