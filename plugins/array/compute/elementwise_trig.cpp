// Trigonometric and hyperbolic functions: xsin, xcos, xtan, xsinh, xcosh, xtanh (double results).
#include "../script_functions.h"
#include "elementwise.h"

namespace ndarray {

using namespace compute;

namespace {

struct Sin {
    template <class E>
    static auto expression(const E& e) { return xt::sin(e); }
};
struct Cos {
    template <class E>
    static auto expression(const E& e) { return xt::cos(e); }
};
struct Tan {
    template <class E>
    static auto expression(const E& e) { return xt::tan(e); }
};
struct Sinh {
    template <class E>
    static auto expression(const E& e) { return xt::sinh(e); }
};
struct Cosh {
    template <class E>
    static auto expression(const E& e) { return xt::cosh(e); }
};
struct Tanh {
    template <class E>
    static auto expression(const E& e) { return xt::tanh(e); }
};

}  // namespace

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

}  // namespace ndarray
