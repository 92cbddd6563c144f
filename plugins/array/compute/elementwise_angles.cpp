// Angle conversions: xrad2deg (also xdegrees) and xdeg2rad (also xradians), always double.
#include "../script_functions.h"
#include "elementwise.h"

namespace ndarray {

using namespace compute;

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

// (x * 180) / pi, the multiplication first.
struct RadiansToDegrees {
    template <class E>
    static auto expression(const E& e) {
        return (e * 180.0) / kPi;
    }
};

// (x * pi) / 180, the multiplication first.
struct DegreesToRadians {
    template <class E>
    static auto expression(const E& e) {
        return (e * kPi) / 180.0;
    }
};

}  // namespace

int xrad2deg(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<RadiansToDegrees>(L, args, argc, result);
}

int xdegrees(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<RadiansToDegrees>(L, args, argc, result);
}

int xdeg2rad(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<DegreesToRadians>(L, args, argc, result);
}

int xradians(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_to_double<DegreesToRadians>(L, args, argc, result);
}

}  // namespace ndarray
