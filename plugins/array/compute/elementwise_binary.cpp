// Element-wise functions of two arrays of one element type: xminimum, xmaximum (double results,
// shapes broadcast).
#include <xtensor/xoperation.hpp>

#include "../result_limit.h"
#include "../script_functions.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

namespace {

// Both arguments must be arrays of one element type; otherwise the result stays untouched.
// `pick_first(a, b)` is the lazy test that chooses the first argument's element.
template <class Pick>
int choose_elements(const char* function, VYX_State* L, TObject* args, int argc, TObject* result,
                    Pick&& pick_first) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const AnyBox* first = object_arg(args, argc, 0);
        const AnyBox* second = object_arg(args, argc, 1);
        if (!first || !second) return 0;
        with_array(first, [&](auto tag, const auto& a) {
            const auto* other = any_as_array<decltype(tag)>(second);
            if (!other) return;
            const auto& b = *other->data;
            limit_broadcast_result(function, sizeof(double), a.shape(), b.shape());
            // Compared in the element type; the chosen element is converted to double.
            xt::xarray<double> r = xt::cast<double>(xt::where(pick_first(a, b), a, b));
            store_array_value<XTDouble>(L, result, std::move(r));
        });
        return 1;
    });
}

}  // namespace

int xminimum(VYX_State* L, TObject* args, int argc, TObject* result) {
    return choose_elements("xminimum", L, args, argc, result,
                           [](const auto& a, const auto& b) { return a < b; });
}

int xmaximum(VYX_State* L, TObject* args, int argc, TObject* result) {
    return choose_elements("xmaximum", L, args, argc, result,
                           [](const auto& a, const auto& b) { return a > b; });
}

}  // namespace vyx::array
