// Quotient and remainder of int64 elements by one divisor fixed for a whole loop, without the
// slow integer divide instruction: the divisor's magnitude D becomes a multiplier and a shift
// (division by an invariant integer through a 65-bit reciprocal), applied to each element's
// magnitude, and the sign is put back. Exact for every int64 dividend and every divisor other
// than 0 and -1 (the callers handle those); quotients truncate toward zero like the / operator.
#pragma once

#include <cstdint>

namespace ndarray {

class Int64Divisor {
public:
    explicit Int64Divisor(std::int64_t d)
        : divisor_(d), negative_(d < 0), magnitude_(d < 0 ? 0 - static_cast<std::uint64_t>(d)
                                                          : static_cast<std::uint64_t>(d)) {
        shift_ = 63 - __builtin_clzll(magnitude_);
        if ((magnitude_ & (magnitude_ - 1)) == 0) {
            power_of_two_ = true;
            return;
        }
        // magic = 2^64 less than ceil(2^(65 + shift) / D); the rounding error stays below one
        // quotient step for every 64-bit magnitude.
        const unsigned __int128 top = static_cast<unsigned __int128>(1) << (64 + shift_);
        std::uint64_t m = static_cast<std::uint64_t>(top / magnitude_);
        const std::uint64_t rem = static_cast<std::uint64_t>(top % magnitude_);
        m += m;
        const std::uint64_t twice_rem = rem + rem;
        if (twice_rem >= magnitude_ || twice_rem < rem) m += 1;
        magic_ = m + 1;
    }

    bool power_of_two() const { return power_of_two_; }

    // a / D for a magnitude a; PowerOfTwo must equal power_of_two() (taken out of the loop).
    template <bool PowerOfTwo>
    std::uint64_t magnitude_quotient(std::uint64_t a) const {
        if constexpr (PowerOfTwo) {
            return a >> shift_;
        } else {
            const std::uint64_t hi =
                static_cast<std::uint64_t>((static_cast<unsigned __int128>(magic_) * a) >> 64);
            return (((a - hi) >> 1) + hi) >> shift_;
        }
    }

    template <bool PowerOfTwo>
    std::int64_t quotient(std::int64_t a) const {
        const bool negative_a = a < 0;
        const std::uint64_t ua =
            negative_a ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
        const std::uint64_t q = magnitude_quotient<PowerOfTwo>(ua);
        return static_cast<std::int64_t>(negative_a != negative_ ? 0 - q : q);
    }

    template <bool PowerOfTwo>
    std::int64_t remainder(std::int64_t a) const {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) -
                                         static_cast<std::uint64_t>(quotient<PowerOfTwo>(a)) *
                                             static_cast<std::uint64_t>(divisor_));
    }

private:
    std::int64_t divisor_;
    bool negative_;
    std::uint64_t magnitude_;
    int shift_ = 0;
    bool power_of_two_ = false;
    std::uint64_t magic_ = 0;
};

}  // namespace ndarray
