// Element-wise functions of an array and further numbers or arrays of its element type:
// xpow, xclip, xremainder, xfma. Operands broadcast against each other.
#include <cmath>
#include <cstdint>

#include <xtensor/xmath.hpp>
#include <xtensor/xoperation.hpp>

#include "../result_limit.h"
#include "../script_functions.h"
#include "operands.h"

namespace vyx::array {

using namespace compute;

namespace {

// Floored remainder: the result takes the divisor's sign (zero divisors are checked before).
template <class T>
T floored_remainder(T x, T y) {
    if constexpr (std::is_integral_v<T>) {
        if (y == -1) return 0;  // also the most negative value divided by -1
        T r = static_cast<T>(x % y);
        if (r != 0 && ((r < 0) != (y < 0))) r = static_cast<T>(r + y);
        return r;
    } else {
        T r = std::fmod(x, y);
        if (r == 0) return std::copysign(T(0), y);  // a zero takes the divisor's sign too
        if ((r < 0) != (y < 0)) r += y;
        return r;
    }
}

// Argument 0 an int, int64 or double array, then `count` operands of its element type; 0 when an
// argument is missing or of another kind. fn(tag, a, operands...) computes and stores.
template <class Fn>
int with_operands(VYX_State* L, TObject* args, int argc, int count, Fn&& fn) {
    return script_call(L, [&] {
        if (argc < 1 + count) return 0;
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        int status = 0;
        with_array(box, [&](auto tag, const auto& a) {
            using Tag = decltype(tag);
            auto first = operand_of<Tag>(args, argc, 1);
            if (!first) return;
            if (count == 1) {
                fn(tag, a, *first, *first);
            } else {
                auto second = operand_of<Tag>(args, argc, 2);
                if (!second) return;
                fn(tag, a, *first, *second);
            }
            status = 1;
        });
        return status;
    });
}

}  // namespace

// Each element raised to the power of the second operand; a double array.
int xpow(VYX_State* L, TObject* args, int argc, TObject* result) {
    return with_operands(L, args, argc, 1, [&](auto, const auto& a, const auto& b, const auto&) {
        limit_broadcast_result("xpow", sizeof(double), a.shape(), b.shape());
        xt::xarray<double> r = xt::pow(xt::cast<double>(a), xt::cast<double>(b));
        store_array_value<XTDouble>(L, result, std::move(r));
    });
}

// Each element limited to [low, high] (high wins when low > high); same element type. NaN stays.
int xclip(VYX_State* L, TObject* args, int argc, TObject* result) {
    return with_operands(L, args, argc, 2,
                         [&](auto tag, const auto& a, const auto& low, const auto& high) {
        using T = typename std::decay_t<decltype(a)>::value_type;
        limit_broadcast_result("xclip", sizeof(T), a.shape(), low.shape(), high.shape());
        auto raised = xt::where(a < low, low, a);
        xt::xarray<T> r = xt::where(raised > high, high, raised);
        store_array_value<decltype(tag)>(L, result, std::move(r));
    });
}

// Floored remainder of the division by the second operand (the sign of the divisor); same
// element type. An integer division by zero is an error; a double one gives NaN.
int xremainder(VYX_State* L, TObject* args, int argc, TObject* result) {
    return with_operands(L, args, argc, 1, [&](auto tag, const auto& a, const auto& b, const auto&) {
        using T = typename std::decay_t<decltype(a)>::value_type;
        limit_broadcast_result("xremainder", sizeof(T), a.shape(), b.shape());
        if constexpr (std::is_integral_v<T>) {
            for (T v : b)
                if (v == 0) fail("xremainder: integer division by zero.");
        }
        xt::xarray<T> r = xt::make_lambda_xfunction(
            [](T x, T y) { return floored_remainder(x, y); }, a, b);
        store_array_value<decltype(tag)>(L, result, std::move(r));
    });
}

// a * b + c with one rounding; a double array.
int xfma(VYX_State* L, TObject* args, int argc, TObject* result) {
    return with_operands(L, args, argc, 2,
                         [&](auto, const auto& a, const auto& b, const auto& c) {
        limit_broadcast_result("xfma", sizeof(double), a.shape(), b.shape(), c.shape());
        xt::xarray<double> r =
            xt::fma(xt::cast<double>(a), xt::cast<double>(b), xt::cast<double>(c));
        store_array_value<XTDouble>(L, result, std::move(r));
    });
}

}  // namespace vyx::array
