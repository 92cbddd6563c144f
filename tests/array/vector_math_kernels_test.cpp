// The exponential and square root of every vector-math table this processor runs. The
// exponential against a long double reference (the C library's long double exp, about 2^-10 ULP
// of a double): over tens of millions of inputs its error stays within the documented bound
// (0.65 ULP for our AVX-512 kernel, 1.0 ULP for SLEEF's), and within 1 ULP of the C library's
// exp. Infinities, NaN, zeros (and for our kernel everything beyond +-704) give exactly the C
// library's results, at every position of a vector and with every length of a last partial
// vector. The square root is bit for bit the C library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/vector_math.h"

namespace {

using vyx::array::compute::vmath::NamedKernelTable;
using vyx::array::compute::vmath::Unary;
using vyx::array::compute::vmath::UnaryKernel;

UnaryKernel exp_of(const NamedKernelTable& t) {
    return t.table->unary[static_cast<std::size_t>(Unary::Exp)];
}

double bound_of(const NamedKernelTable& t) {
    return std::string(t.name) == "avx512" ? 0.65 : 1.0;
}

// |y - reference| in ULPs of the reference's double neighbourhood (normal results).
double ulp_error(double y, long double reference) {
    const int e = std::ilogb(static_cast<double>(reference));
    return static_cast<double>(std::fabs(static_cast<long double>(y) - reference) /
                               std::ldexp(1.0L, e - 52));
}

// Distance in representable doubles between two finite doubles of one sign.
std::int64_t doubles_apart(double a, double b) {
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

struct Inputs {
    std::vector<double> values;
    void uniform(std::mt19937_64& random, double low, double high, std::size_t n) {
        std::uniform_real_distribution<double> d(low, high);
        for (std::size_t i = 0; i < n; ++i) values.push_back(d(random));
    }
};

TEST(VectorMathKernels, ExpWithinItsErrorBoundOverTheRange) {
    std::mt19937_64 random(2024);
    Inputs in;
    in.uniform(random, -704.0, 704.0, 12'000'000);  // the whole vector range
    in.uniform(random, -1.0, 1.0, 8'000'000);       // where the data of most scripts lie
    in.uniform(random, -0.05, 0.05, 2'000'000);     // around 0: j = 0 and results near 1
    // Around the points where k changes (x near (m + 1/2) ln2 / 16) and where j wraps.
    for (int m = -16000; m <= 16000; m += 7) {
        const double x0 = (m + 0.5) * 0.04332169878499658;
        for (int d = -3; d <= 3; ++d) in.values.push_back(x0 + d * 1e-12);
    }
    std::vector<double> out(in.values.size());
    for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
        exp_of(t)(in.values.data(), out.data(), in.values.size());
        double worst = 0.0, worst_x = 0.0;
        std::int64_t worst_apart = 0;
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            const double x = in.values[i];
            const double err = ulp_error(out[i], std::exp(static_cast<long double>(x)));
            if (err > worst) {
                worst = err;
                worst_x = x;
            }
            worst_apart = std::max(worst_apart, doubles_apart(out[i], std::exp(x)));
        }
        std::printf("%s exp: worst error %.4f ULP at %a over %zu inputs; at most %lld apart from "
                    "the C library\n",
                    t.name, worst, worst_x, in.values.size(), static_cast<long long>(worst_apart));
        EXPECT_LE(worst, bound_of(t)) << t.name << " at x = " << worst_x;
        EXPECT_LE(worst_apart, 1) << t.name;
    }
}

TEST(VectorMathKernels, ExpSpecialValuesAndTailsAsTheCLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> special = {
        0.0, -0.0, inf, -inf, nan, 704.0, -704.0, std::nextafter(704.0, 1e9),
        std::nextafter(-704.0, -1e9), 709.78, 709.79, 710.0, -708.4, -708.5, -745.1, -745.2,
        -746.0, 1e300, -1e300, std::numeric_limits<double>::denorm_min(), 1e-300, -1e-300};
    for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
        // Our kernel hands lanes beyond +-704 to the C library.
        const bool own = std::string(t.name) == "avx512";
        // Every length 1 .. 19, the special values at every position of the vectors.
        for (std::size_t n = 1; n < 20; ++n) {
            for (std::size_t start = 0; start < special.size(); ++start) {
                std::vector<double> x(n + 1), y(n + 1, 42.0);
                for (std::size_t i = 0; i < n; ++i) x[i] = special[(start + i) % special.size()];
                exp_of(t)(x.data(), y.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    const double want = std::exp(x[i]);
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(y[i])) << t.name << " exp(" << x[i] << ")";
                    } else if (std::isinf(x[i]) || x[i] == 0.0 || (own && std::fabs(x[i]) > 704.0)) {
                        EXPECT_EQ(y[i], want) << t.name << " exp(" << x[i] << ")";
                    } else {
                        EXPECT_LE(doubles_apart(y[i], want), 1) << t.name << " exp(" << x[i] << ")";
                    }
                }
                EXPECT_EQ(y[n], 42.0) << t.name << " wrote past length " << n;
            }
        }
    }
}

// The square root is the processor's correctly rounded instruction: bit for bit the C library's
// result, special values and every tail length included.
TEST(VectorMathKernels, SqrtIsTheCLibrarySqrt) {
    std::mt19937_64 random(7);
    std::vector<double> x = {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min(), 1e308, 2.0};
    while (x.size() < 1'000'003) {
        const std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);  // any non-negative double
        double v;
        std::memcpy(&v, &bits, sizeof v);
        x.push_back(v);
    }
    for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
        const UnaryKernel f = t.table->unary[static_cast<std::size_t>(Unary::Sqrt)];
        for (std::size_t n : {x.size(), std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{17}}) {
            std::vector<double> y(n + 1, 42.0);
            f(x.data(), y.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const double want = std::sqrt(x[i]);
                ASSERT_TRUE(std::memcmp(&y[i], &want, sizeof want) == 0 ||
                            (std::isnan(want) && std::isnan(y[i])))
                    << t.name << " sqrt(" << x[i] << ") = " << y[i] << ", not " << want;
            }
            ASSERT_EQ(y[n], 42.0) << t.name << " wrote past length " << n;
        }
    }
}

}  // namespace
