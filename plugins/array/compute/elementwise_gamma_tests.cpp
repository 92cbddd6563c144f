// Error and gamma functions (the error function from the C library, the gamma functions from the
// vector math kernels) and the floating-point tests:
// xerf, xtgamma, xlgamma, xisnan, xisinf, xisfinite. All give double arrays.
#include <cmath>

#include "../script_functions.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

namespace {

struct Erf {
    static double scalar(double x) { return std::erf(x); }
};
struct Tgamma {
    static constexpr auto kVector = vmath::Unary::Tgamma;
};
struct Lgamma {
    static constexpr auto kVector = vmath::Unary::Lgamma;
};

// The tests give 1.0 or 0.0; an integer element is always finite.
struct IsNan {
    static double scalar(double x) { return std::isnan(x) ? 1.0 : 0.0; }
    template <class T>
    static double integer_value(T) { return 0.0; }
};
struct IsInf {
    static double scalar(double x) { return std::isinf(x) ? 1.0 : 0.0; }
    template <class T>
    static double integer_value(T) { return 0.0; }
};
struct IsFinite {
    static double scalar(double x) { return std::isfinite(x) ? 1.0 : 0.0; }
    template <class T>
    static double integer_value(T) { return 1.0; }
};

}  // namespace

int xerf(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Erf>(L, args, argc, result);
}
int xtgamma(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Tgamma>(L, args, argc, result);
}
int xlgamma(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Lgamma>(L, args, argc, result);
}
int xisnan(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<IsNan>(L, args, argc, result);
}
int xisinf(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<IsInf>(L, args, argc, result);
}
int xisfinite(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<IsFinite>(L, args, argc, result);
}

}  // namespace vyx::array
