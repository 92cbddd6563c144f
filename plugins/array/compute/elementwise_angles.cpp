// Angle conversions: xrad2deg (also xdegrees) and xdeg2rad (also xradians), always double.
#include "../script_functions.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

namespace {

// x * 180 / pi and x * pi / 180, each rounded once from a nearly exact product (vector_math.h):
// within 0.5 ULP and a hair, where multiplying by 180 and then dividing by pi would round twice.
struct RadiansToDegrees {
    static constexpr auto kVector = vmath::Unary::RadiansToDegrees;
};
struct DegreesToRadians {
    static constexpr auto kVector = vmath::Unary::DegreesToRadians;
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

}  // namespace vyx::array
