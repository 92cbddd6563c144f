// Every element-wise kernel of every vector-math table this processor runs, against a
// quad-precision reference (libquadmath, 113-bit significands): over about a million inputs per
// function, spread over the ranges where the functions are hard (large arguments, results near 1
// or near overflow, subnormal results), no result may be further from the exact value than the
// kernel's documented bound: 1 ULP for the SLEEF forms (the 3.5-ULP forms miss it by far),
// 0.65 ULP for our AVX-512 exponential, 0.5 ULP and a hair for the compensated cube and angle
// conversions (0.75 ULP where their result is subnormal and so rounded twice). The inputs handed to the C library give exactly its results. Special values
// (infinities, NaN, zeros, poles, the overflow edges) give the C library's results, bit for bit:
// the sign and payload of a NaN, and the sign of a zero or of a tiny result, included.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/vector_math.h"

namespace {

using vyx::array::compute::vmath::NamedKernelTable;
using vyx::array::compute::vmath::Unary;
using Quad = __float128;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// |y - r| in units of the last place of the exact value r's binade (of the smallest normal
// binade for subnormal results). An infinity for a finite r (or the other way round), or NaN
// for a number, counts as a huge error.
double ulp_error(double y, Quad r) {
    if (isnanq(r) || std::isnan(y)) return isnanq(r) && std::isnan(y) ? 0.0 : 1e300;
    const double nearest = static_cast<double>(r);
    if (std::isinf(y) || std::isinf(nearest)) return y == nearest ? 0.0 : 1e300;
    int e = r == 0 ? -1074 : ilogbq(r);
    if (e < -1022) e = -1022;
    return static_cast<double>(fabsq(static_cast<Quad>(y) - r) / ldexpq(1.0Q, e - 52));
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The same bits, NaN payloads and signs included.
bool identical(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double from_bits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

std::string bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g (%016llx)", x, static_cast<unsigned long long>(b));
    return buffer;
}

// Input sets: uniform over [low, high), or of magnitude 2^e for e uniform in [low, high] with a
// random significand (and a random sign when `both_signs`).
class Inputs {
public:
    explicit Inputs(std::uint64_t seed) : random_(seed) {}
    Inputs& uniform(double low, double high, std::size_t n) {
        std::uniform_real_distribution<double> d(low, high);
        for (std::size_t i = 0; i < n; ++i) values.push_back(d(random_));
        return *this;
    }
    Inputs& magnitudes(int low, int high, bool both_signs, std::size_t n) {
        std::uniform_int_distribution<int> exponent(low, high);
        for (std::size_t i = 0; i < n; ++i) {
            double x = std::ldexp(1.0 + static_cast<double>(random_() >> 12) * 0x1p-52,
                                  exponent(random_));
            if (both_signs && (random_() & 1)) x = -x;
            values.push_back(x);
        }
        return *this;
    }
    // Points within `spread` (relative) of each of `centres`.
    Inputs& around(const std::vector<double>& centres, double spread, std::size_t each) {
        for (double c : centres) uniform(c - std::fabs(c) * spread, c + std::fabs(c) * spread, each);
        return *this;
    }
    std::vector<double> values;

private:
    std::mt19937_64 random_;
};

struct FunctionCase {
    const char* name;
    Unary f;
    Quad (*reference)(Quad);
    double (*c_library)(double);  // the C library's function, or its equivalent expression
    double bound;                 // ULP
    Inputs inputs;
    // Inputs the kernel hands to the C library: their results must be its own, bit for bit.
    bool (*handed_over)(double) = [](double) { return false; };
};

double lgamma_reentrant(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

std::vector<double> negative_integers_and_roots() {
    // The roots of lgamma lie near -n +- 1/n!; the poles at the negative integers.
    std::vector<double> points;
    double factorial = 1;
    for (int n = 1; n <= 20; ++n) {
        factorial *= n;
        points.push_back(-n + 1 / factorial);
        points.push_back(-n - 1 / factorial);
    }
    return points;
}

std::vector<FunctionCase> make_function_cases() {
    std::vector<FunctionCase> cases;
    cases.push_back({"exp", Unary::Exp, [](Quad x) { return expq(x); }, [](double x) { return std::exp(x); }, 1.0,
                     Inputs(1).uniform(-745.2, 709.79, 500'000).uniform(-1, 1, 300'000)
                         .uniform(-20, 20, 200'000)});
    cases.push_back({"expm1", Unary::Expm1, [](Quad x) { return expm1q(x); }, [](double x) { return std::expm1(x); }, 1.0,
                     Inputs(2).uniform(-40, 709.78, 300'000).uniform(-1, 1, 300'000)
                         .magnitudes(-60, -1, true, 200'000).uniform(-5, 5, 200'000)});
    cases.push_back({"log", Unary::Log, [](Quad x) { return logq(x); }, [](double x) { return std::log(x); }, 1.0,
                     Inputs(3).magnitudes(-1074, 1023, false, 400'000).uniform(0.5, 2, 300'000)
                         .uniform(0.99, 1.01, 300'000)});
    cases.push_back({"log1p", Unary::Log1p, [](Quad x) { return log1pq(x); }, [](double x) { return std::log1p(x); }, 1.0,
                     Inputs(4).uniform(-1, 1, 300'000).magnitudes(-60, 1000, false, 300'000)
                         .magnitudes(-60, -1, true, 200'000).uniform(-0.999, 10, 200'000)});
    cases.push_back({"cbrt", Unary::Cbrt, [](Quad x) { return cbrtq(x); }, [](double x) { return std::cbrt(x); }, 1.0,
                     Inputs(5).magnitudes(-1074, 1023, true, 600'000).uniform(-10, 10, 400'000)});
    for (auto [name, f, reference, c_library] :
         {std::tuple{"sin", Unary::Sin, +[](Quad x) { return sinq(x); }, +[](double x) { return std::sin(x); }},
          std::tuple{"cos", Unary::Cos, +[](Quad x) { return cosq(x); }, +[](double x) { return std::cos(x); }},
          std::tuple{"tan", Unary::Tan, +[](Quad x) { return tanq(x); }, +[](double x) { return std::tan(x); }}}) {
        cases.push_back({name, f, reference, c_library, 1.0,
                         Inputs(6).uniform(-10, 10, 400'000).uniform(-1e6, 1e6, 200'000)
                             .magnitudes(-30, 3, true, 200'000).magnitudes(3, 1023, true, 200'000)});
    }
    // Up to the overflow edge: sinh and cosh stay finite to 710.4758600739439.
    for (auto [name, f, reference, c_library] :
         {std::tuple{"sinh", Unary::Sinh, +[](Quad x) { return sinhq(x); }, +[](double x) { return std::sinh(x); }},
          std::tuple{"cosh", Unary::Cosh, +[](Quad x) { return coshq(x); }, +[](double x) { return std::cosh(x); }}}) {
        cases.push_back({name, f, reference, c_library, 1.0,
                         Inputs(7).uniform(-710.48, 710.48, 400'000).uniform(-5, 5, 300'000)
                             .magnitudes(-30, -1, true, 150'000).uniform(700, 710.4758600739439, 75'000)
                             .uniform(-710.4758600739439, -700, 75'000)});
    }
    cases.push_back({"tanh", Unary::Tanh, [](Quad x) { return tanhq(x); }, [](double x) { return std::tanh(x); }, 1.0,
                     Inputs(8).uniform(-20, 20, 300'000).uniform(-1, 1, 300'000)
                         .magnitudes(-30, -1, true, 200'000).uniform(-0.7, 0.7, 200'000)});
    cases.push_back({"tgamma", Unary::Tgamma, [](Quad x) { return tgammaq(x); }, [](double x) { return std::tgamma(x); }, 1.0,
                     Inputs(9).uniform(0, 10, 200'000).uniform(10, 171.7, 200'000)
                         .uniform(-10, 0, 200'000).uniform(-170, -10, 200'000)
                         .uniform(-200, -170, 50'000).uniform(-1e-10, 1e-10, 50'000)
                         .around(negative_integers_and_roots(), 1e-9, 1'000),
                     [](double x) { return x < -170.0 || (x < 0.0 && x == std::nearbyint(x)); }});
    cases.push_back({"lgamma", Unary::Lgamma, [](Quad x) { return lgammaq(x); }, lgamma_reentrant, 1.0,
                     Inputs(10).uniform(0, 10, 300'000).uniform(10, 1e5, 200'000)
                         .magnitudes(17, 1016, false, 200'000).around({1.0, 2.0}, 1e-6, 50'000)
                         .uniform(-100, 0, 100'000).around(negative_integers_and_roots(), 1e-9, 1'000)
                         .uniform(1e305, 3e305, 10'000),
                     [](double x) { return !(x > 0.0 && x < 1e305); }});
    // The cube is exact up to its rounding; the angle conversions nearly so.
    cases.push_back({"cube", Unary::Cube, [](Quad x) { return x * x * x; }, [](double x) { return x * x * x; }, 0.5001,
                     Inputs(11).magnitudes(-360, 342, true, 700'000).uniform(-10, 10, 300'000)});
    cases.push_back({"rad2deg", Unary::RadiansToDegrees, [](Quad x) { return x * 180 / M_PIq; },
                     [](double x) { return x * (180 / M_PI); }, 0.5001,
                     Inputs(12).uniform(-1000, 1000, 500'000).magnitudes(-1074, 1017, true, 500'000)});
    cases.push_back({"deg2rad", Unary::DegreesToRadians, [](Quad x) { return x * M_PIq / 180; },
                     [](double x) { return x * (M_PI / 180); }, 0.5001,
                     Inputs(13).uniform(-1000, 1000, 500'000).magnitudes(-1074, 1023, true, 500'000)});
    return cases;
}

const std::vector<FunctionCase>& function_cases() {
    static const std::vector<FunctionCase> cases = make_function_cases();
    return cases;
}

double bound_for(const FunctionCase& c, const NamedKernelTable& t, Quad exact) {
    // Our AVX-512 exponential keeps a tighter bound than SLEEF's.
    if (c.f == Unary::Exp && std::string(t.name) == "avx512") return 0.65;
    // Compensated results that are subnormal are rounded twice.
    if (c.bound < 1.0 && fabsq(exact) < std::numeric_limits<double>::min()) return 0.75;
    return c.bound;
}

class KernelAccuracy : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KernelAccuracy, WithinTheBoundOfQuadPrecision) {
    const FunctionCase& c = function_cases()[GetParam()];
    const std::vector<double>& x = c.inputs.values;
    std::vector<Quad> exact(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) exact[i] = c.reference(x[i]);
    // The C library's own worst error on the same inputs, for the record.
    double library_worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        library_worst = std::max(library_worst, ulp_error(c.c_library(x[i]), exact[i]));

    std::vector<double> y(x.size());
    for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
        t.table->unary[static_cast<std::size_t>(c.f)](x.data(), y.data(), x.size());
        double worst = 0.0, worst_x = 0.0;
        std::size_t above_one = 0, handed = 0, beyond = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (c.handed_over(x[i])) {
                ++handed;
                ASSERT_TRUE(same_bits(y[i], c.c_library(x[i])))
                    << t.name << " " << c.name << "(" << x[i] << ") = " << y[i]
                    << ", the C library gives " << c.c_library(x[i]);
                continue;
            }
            const double err = ulp_error(y[i], exact[i]);
            above_one += err > 1.0;
            if (err > bound_for(c, t, exact[i]) && beyond++ < 5) {
                ADD_FAILURE() << t.name << " " << c.name << "(" << x[i] << ") = " << y[i] << " is "
                              << err << " ULP from the exact value";
            }
            if (err > worst) {
                worst = err;
                worst_x = x[i];
            }
        }
        std::printf("%-7s %-6s worst %.4f ULP at %a over %zu inputs (%zu above 1 ULP, %zu from the "
                    "C library); the C library's worst %.4f ULP\n",
                    t.name, c.name, worst, worst_x, x.size() - handed, above_one, handed,
                    library_worst);
        EXPECT_EQ(beyond, 0u) << t.name << " " << c.name << ": results beyond the bound";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, KernelAccuracy,
                         ::testing::Range<std::size_t>(0, function_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(function_cases()[info.param].name);
                         });

// At special inputs every kernel gives what the C library gives (the same bits: signed zeros,
// and NaN with the input's sign and payload, or the default NaN of a domain error), or a result
// of the C library's sign within its bound where the C library's is an ordinary number; every
// length of a last partial vector and every position in a vector is covered.
TEST(KernelSpecialValues, AsTheCLibrary) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> special = {
        0.0, -0.0, kInf, -kInf, kNan, 1.0, -1.0, 2.0, -2.0, -3.0, 0.5, -0.5, max, -max, tiny,
        -tiny, 1e-300, -1e-300, 709.0, -709.0, 709.78, 709.79, 710.4758600739439, 710.48, -710.48,
        -745.2, 171.6, 171.7, -170.5, -184.5, 1e305, 2.6e305, 1e307, 1e154, -2e154, 5.6e102,
        1e-103, -1e300, 1e-310, -1e-310, 3 * tiny, -3 * tiny, from_bits(0x7ff8000000000001u),
        from_bits(0xfff8000000000000u), from_bits(0x7ff4000000000123u), from_bits(0xfff0000000000001u),
        from_bits(0x7ff8dead00000000u)};
    for (const FunctionCase& c : function_cases()) {
        for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
            const auto kernel = t.table->unary[static_cast<std::size_t>(c.f)];
            std::string failures;
            for (std::size_t n = 1; n < 20; ++n) {
                for (std::size_t start = 0; start < special.size(); ++start) {
                    std::vector<double> x(n + 1), y(n + 1, 42.0);
                    for (std::size_t i = 0; i < n; ++i) x[i] = special[(start + i) % special.size()];
                    kernel(x.data(), y.data(), n);
                    for (std::size_t i = 0; i < n; ++i) {
                        const double want = c.c_library(x[i]);
                        const bool exact = c.handed_over(x[i]) || std::isnan(want) ||
                                           std::isinf(want) || want == 0.0;
                        const bool good = exact ? identical(y[i], want)
                                                : std::signbit(y[i]) == std::signbit(want) &&
                                                      ulp_error(y[i], c.reference(x[i])) <=
                                                          bound_for(c, t, c.reference(x[i]));
                        const std::string call = std::string(c.name) + "(" + bits(x[i]) + ")";
                        if (!good && failures.find(call) == std::string::npos)
                            failures += " " + call + " = " + bits(y[i]) + ", the C library " + bits(want) + ";";
                    }
                    ASSERT_EQ(y[n], 42.0) << t.name << " " << c.name << " wrote past length " << n;
                }
            }
            EXPECT_TRUE(failures.empty()) << t.name << failures;
        }
    }
}

// A kernel may run in place (the result in the input's storage).
TEST(KernelSpecialValues, InPlaceAsOutOfPlace) {
    Inputs in(14);
    in.uniform(-800, 800, 1001);
    for (const FunctionCase& c : function_cases()) {
        for (const NamedKernelTable& t : vyx::array::compute::vmath::runnable_kernel_tables()) {
            const auto kernel = t.table->unary[static_cast<std::size_t>(c.f)];
            std::vector<double> out(in.values.size()), inplace = in.values;
            kernel(in.values.data(), out.data(), out.size());
            kernel(inplace.data(), inplace.data(), inplace.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(same_bits(out[i], inplace[i])) << t.name << " " << c.name << " at " << i;
        }
    }
}

}  // namespace
