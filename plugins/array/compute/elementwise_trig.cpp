// Trigonometric and hyperbolic functions: xsin, xcos, xtan, xsinh, xcosh, xtanh (double results).
#include "../script_functions.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

namespace {

// With only kVector and no integer_value, integer elements also reach the kernel, as doubles;
// adding an integer_value would take int and int64 arrays off it.
struct Sin {
    static constexpr auto kVector = vmath::Unary::Sin;
};
struct Cos {
    static constexpr auto kVector = vmath::Unary::Cos;
};
struct Tan {
    static constexpr auto kVector = vmath::Unary::Tan;
};
struct Sinh {
    static constexpr auto kVector = vmath::Unary::Sinh;
};
struct Cosh {
    static constexpr auto kVector = vmath::Unary::Cosh;
};
// The kernel selected here must accept one buffer as both source and destination, since
// transform_in_place passes r.data() twice for integer arrays.
struct Tanh {
    static constexpr auto kVector = vmath::Unary::Tanh;
};

}  // namespace

// Large int64 elements are rounded before the sine is taken: 9007199254740993 (2^53 + 1) enters
// the kernel as 9007199254740992.
int xsin(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Sin>(L, args, argc, result);
}
int xcos(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Cos>(L, args, argc, result);
}
int xtan(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Tan>(L, args, argc, result);
}
int xsinh(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Sinh>(L, args, argc, result);
}
int xcosh(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Cosh>(L, args, argc, result);
}
int xtanh(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Tanh>(L, args, argc, result);
}

}  // namespace vyx::array
