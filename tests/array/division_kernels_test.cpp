// The integer division loops of every instruction set this processor runs, against the
// element-by-element quotient and remainder (truncating toward zero; the most negative value
// divided by -1 wraps to itself with remainder 0): divisors of each sign and size, powers of two,
// the extremes, dividends over the whole range and within 2^52 (the int64 loops take another
// path there), every length of a last partial vector, and the result written over the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/division_by_number.h"

namespace {

using vyx::array::IntegerDivisor;
using vyx::array::kernels::DivisionKernels;
using vyx::array::kernels::DivisionLoop;

// Sum, product and negation that wrap around as the arrays' integers do.
template <class T>
T wrapped_sum(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <class T>
T wrapped_product(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}
template <class T>
T wrapped_negation(T a) {
    return static_cast<T>(std::make_unsigned_t<T>(0) - static_cast<std::make_unsigned_t<T>>(a));
}

template <class T>
T expected_quotient(T a, T d) {
    return d == -1 ? wrapped_negation(a) : static_cast<T>(a / d);
}
template <class T>
T expected_remainder(T a, T d) {
    return d == -1 ? T{0} : static_cast<T>(a % d);
}

template <class T>
std::vector<T> divisors() {
    using L = std::numeric_limits<T>;
    std::vector<T> ds = {1, -1, 2, -2, 3, -3, 5, 7, -7, 10, 60, 641, -1000, 1000003,
                         L::max(), L::min(), L::min() + 1, L::max() - 1, L::max() / 3};
    for (int k = 2; k < L::digits; k += 3) {
        const T p = static_cast<T>(T{1} << k);
        for (T d : {p, static_cast<T>(p - 1), static_cast<T>(p + 1)}) {
            ds.push_back(d);
            ds.push_back(static_cast<T>(-d));
        }
    }
    std::mt19937_64 random(17);
    for (int i = 0; i < 40; ++i) {
        T d = static_cast<T>(random() >> (random() % (8 * sizeof(T))));
        if (d != 0) ds.push_back(d);
    }
    return ds;
}

// Dividends: the extremes, multiples of d and their neighbours, then a block within 2^52 (whole
// vectors of small values), then values over the whole range.
template <class T>
std::vector<T> dividends(T d, std::size_t n) {
    using L = std::numeric_limits<T>;
    std::vector<T> a = {L::min(), static_cast<T>(L::min() + 1), -1, 0, 1, L::max(),
                        static_cast<T>(L::max() - 1), d, wrapped_negation(d)};
    std::mt19937_64 random(static_cast<std::uint64_t>(d) * 31 + 5);
    // Multiples k * d with |k * d| <= max, and their neighbours.
    const T most = d == L::min() ? T{1} : static_cast<T>(L::max() / (d < 0 ? -d : d));
    for (int i = 0; i < 24; ++i) {
        const T k = static_cast<T>(random() % (static_cast<std::uint64_t>(most) + 1));
        const T m = wrapped_product(k, d);
        for (T x : {m, wrapped_sum<T>(m, -1), wrapped_sum<T>(m, 1), wrapped_negation(m)}) {
            a.push_back(x);
        }
    }
    const std::int64_t small = std::int64_t{1} << 52;
    while (a.size() < n / 2) {
        const std::int64_t v = static_cast<std::int64_t>(random() % (2 * small + 1)) - small;
        a.push_back(static_cast<T>(sizeof(T) == 8 ? v : v >> 21));
    }
    while (a.size() < n) a.push_back(static_cast<T>(random()));
    return a;
}

template <class T>
void check_loop(const char* set, const char* what, DivisionLoop<T> loop, T (*expected)(T, T)) {
    for (T d : divisors<T>()) {
        const IntegerDivisor<T> divisor(d);
        const std::vector<T> a = dividends<T>(d, 2000);
        std::vector<T> out(a.size());
        loop(a.data(), divisor.constants(), out.data(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(out[i], expected(a[i], d))
                << set << " " << what << ": " << a[i] << " by " << d << " (element " << i << ")";
        }
        // In place, and every length of a last partial vector (nothing written past n).
        for (std::size_t n = 0; n <= 33; ++n) {
            std::vector<T> b(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
            b.push_back(42);
            loop(b.data(), divisor.constants(), b.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(b[i], expected(a[i], d)) << set << " " << what << " in place, length "
                                                   << n << ": " << a[i] << " by " << d;
            }
            ASSERT_EQ(b[n], 42) << set << " " << what << " wrote past length " << n;
        }
    }
}

TEST(DivisionKernels, EveryInstructionSetGivesTheExactQuotientsAndRemainders) {
    const auto sets = vyx::array::kernels::runnable_division_kernels();
    ASSERT_FALSE(sets.empty());
    for (const DivisionKernels* k : sets) {
        SCOPED_TRACE(k->name);
        check_loop<std::int32_t>(k->name, "int32 /", k->quotients32, &expected_quotient<std::int32_t>);
        check_loop<std::int32_t>(k->name, "int32 %", k->remainders32, &expected_remainder<std::int32_t>);
        check_loop<std::int64_t>(k->name, "int64 /", k->quotients64, &expected_quotient<std::int64_t>);
        check_loop<std::int64_t>(k->name, "int64 %", k->remainders64, &expected_remainder<std::int64_t>);
    }
}

// Runs of int32 dividends at both ends, around zero and spread over the whole range, against a
// few divisors, through the loops the plug-in uses.
TEST(DivisionKernels, Int32DividendsOverTheWholeRange) {
    std::vector<std::int32_t> a;
    const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    for (std::int64_t start : {lowest, std::int64_t{-(1 << 19)}, highest - (1 << 20) + 1}) {
        for (std::int64_t v = start; v < start + (1 << 20); ++v) a.push_back(static_cast<std::int32_t>(v));
    }
    for (std::int64_t v = lowest; v <= highest; v += 4093) a.push_back(static_cast<std::int32_t>(v));
    std::vector<std::int32_t> q(a.size()), r(a.size());
    for (std::int32_t d : {7, -3, 1 << 20, -2147483647 - 1, 2147483647, -1, 100, -46341}) {
        vyx::array::kernels::quotients(a.data(), d, q.data(), a.size());
        vyx::array::kernels::remainders(a.data(), d, r.data(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (q[i] != expected_quotient(a[i], d) || r[i] != expected_remainder(a[i], d)) {
                FAIL() << a[i] << " by " << d << ": " << q[i] << ", " << r[i];
            }
        }
    }
}

}  // namespace
