// The front end of the element-wise functions of one array that give a double array.
//
// An operation type Op supplies at least one of:
//   Op::kVector            a function of the vector math library (vector_math.h);
//   Op::expression(e)      an xtensor expression over double values (vectorised by xsimd);
//   Op::scalar(double)     a scalar function applied in a plain loop;
//   Op::integer_value(T)   the value for an integer element, computed in the element type.
// Double arrays are evaluated straight into the new result; int and int64 arrays are first
// converted into the result's storage, then transformed in place, unless Op has integer_value.
#pragma once

#include <cstddef>
#include <type_traits>

#include <xtensor/xmath.hpp>
#include <xtensor/xnoalias.hpp>

#include "compute_common.h"
#include "kernels/vector_math.h"

namespace vyx::array::compute {

template <class Op>
concept HasVectorKernel = requires { Op::kVector; };

template <class Op>
concept HasExpression = requires(const xt::xarray<double>& e) { Op::expression(e); };

template <class Op, class T>
concept HasIntegerValue = std::is_integral_v<T> && requires(T v) { Op::integer_value(v); };

// Applies Op to the double storage of r in place.
template <class Op>
void transform_in_place(xt::xarray<double>& r) {
    if constexpr (HasVectorKernel<Op>) {
        vmath::kernel(Op::kVector)(r.data(), r.data(), r.size());
    } else if constexpr (HasExpression<Op>) {
        xt::noalias(r) = Op::expression(r);
    } else {
        double* p = r.data();
        const std::size_t n = r.size();
        for (std::size_t i = 0; i < n; ++i) p[i] = Op::scalar(p[i]);
    }
}

template <class Op, class T>
xt::xarray<double> apply_to_double(const xt::xarray<T>& a) {
    xt::xarray<double> r = xt::xarray<double>::from_shape(a.shape());
    const T* src = a.data();
    double* dst = r.data();
    const std::size_t n = a.size();
    if constexpr (HasIntegerValue<Op, T>) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = Op::integer_value(src[i]);
        return r;
    } else if constexpr (std::is_same_v<T, double> && HasVectorKernel<Op>) {
        vmath::kernel(Op::kVector)(src, dst, n);
        return r;
    } else if constexpr (std::is_same_v<T, double> && HasExpression<Op>) {
        xt::noalias(r) = Op::expression(a);
        return r;
    } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<double>(src[i]);
        transform_in_place<Op>(r);
        return r;
    }
}

// Script function body: 0 without an object argument, 1 for an object that is no int, int64 or
// double array (result untouched), otherwise a new double array of the argument's shape.
template <class Op>
int unary_to_double(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto, const auto& a) {
            store_array_value<XTDouble>(L, result, apply_to_double<Op>(a));
        });
        return 1;
    });
}

}  // namespace vyx::array::compute
