// Exponentials, logarithms, roots and powers: xexp, xexpm1, xlog, xlog1p, xsqrt, xsquare,
// xcube, xcbrt. All give double arrays.
#include "../script_functions.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

namespace {

struct Exp {
    static constexpr auto kVector = vmath::Unary::Exp;
};
struct Expm1 {
    static constexpr auto kVector = vmath::Unary::Expm1;
};
struct Log {
    static constexpr auto kVector = vmath::Unary::Log;
};
struct Log1p {
    static constexpr auto kVector = vmath::Unary::Log1p;
};
struct Sqrt {
    static constexpr auto kVector = vmath::Unary::Sqrt;
};
struct Cbrt {
    static constexpr auto kVector = vmath::Unary::Cbrt;
};

// x * x; integer elements multiply in their own type (wrapping), then convert.
struct Square {
    template <class E>
    static auto expression(const E& e) { return e * e; }
    template <class T>
    static double integer_value(T v) { return static_cast<double>(wrapping_mul(v, v)); }
};

// x * x * x, for doubles rounded once from the exact cube (vector_math.h); integer elements as
// for Square.
struct Cube {
    static constexpr auto kVector = vmath::Unary::Cube;
    template <class T>
    static double integer_value(T v) {
        return static_cast<double>(wrapping_mul(wrapping_mul(v, v), v));
    }
};

}  // namespace

int xexp(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Exp>(L, args, argc, result);
}
int xexpm1(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Expm1>(L, args, argc, result);
}
int xlog(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Log>(L, args, argc, result);
}
int xlog1p(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Log1p>(L, args, argc, result);
}
int xsqrt(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Sqrt>(L, args, argc, result);
}
int xsquare(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Square>(L, args, argc, result);
}
int xcube(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Cube>(L, args, argc, result);
}
int xcbrt(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<Cbrt>(L, args, argc, result);
}

}  // namespace vyx::array
