// Double arrays from numbers alone: xzeros, xones, xempty, xeye and xarange.
#include <xtensor/xbuilder.hpp>

#include "result_builders.h"
#include "script_args.h"
#include "script_functions.h"
#include "value/boundary.h"

namespace vyx::array {
namespace {

enum class Fill { zeros, ones, none };

// Each argument is one dimension, so xzeros(2, 3) gives a 2 by 3 array. Without arguments, or when
// one is not a number, the answer is 0; a negative or too large dimension throws and leaves
// through guarded_call.
int filled_array(VYX_State* L, TObject* args, int argc, TObject* result, Fill fill) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        auto dims = read_int_arguments(args, argc);
        if (!dims) return 0;
        const Shape shape = shape_or_throw(*dims, sizeof(double));
        xt::xarray<double> array;
        switch (fill) {
            case Fill::zeros: array = xt::zeros<double>(shape); break;
            case Fill::ones: array = xt::ones<double>(shape); break;
            // The elements stay as allocated, so their values are unspecified until something
            // writes them.
            case Fill::none: array = xt::xarray<double>::from_shape(shape); break;
        }
        store_array_value<XTDouble>(L, result, std::move(array));
        return 1;
    });
}

}  // namespace

int xzeros(VYX_State* L, TObject* args, int argc, TObject* result) {
    return filled_array(L, args, argc, result, Fill::zeros);
}

int xones(VYX_State* L, TObject* args, int argc, TObject* result) {
    return filled_array(L, args, argc, result, Fill::ones);
}

int xempty(VYX_State* L, TObject* args, int argc, TObject* result) {
    return filled_array(L, args, argc, result, Fill::none);
}

int xeye(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        // Rows and optional columns; further arguments are not read.
        auto dims = read_int_arguments(args, argc < 2 ? argc : 2);
        if (!dims) return 0;
        const std::int64_t rows = (*dims)[0];
        // A single argument gives a square matrix: xeye(3) has 3 columns too.
        const std::int64_t cols = dims->size() > 1 ? (*dims)[1] : rows;
        const Shape shape = shape_or_throw({rows, cols}, sizeof(double));
        // The ones go on the main diagonal (offset 0), also when rows and columns differ.
        store_array_value<XTDouble>(L, result, xt::xarray<double>(xt::eye<double>(shape, 0)));
        return 1;
    });
}

// The integer range start, start + step, ... up to (not including) stop, as doubles. The count
// is computed in 64 bits so that no difference of two 32-bit bounds overflows.
int xarange(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || argc > 3) return 0;
        auto values = read_int_arguments(args, argc);
        if (!values) return 0;
        // With these defaults xarange(4) gives 0, 1, 2, 3.
        std::int64_t start = 0, stop = 0, step = 1;
        if (argc == 1) {
            stop = (*values)[0];
        } else {
            start = (*values)[0];
            stop = (*values)[1];
            if (argc == 3) step = (*values)[2];
        }
        // Has to come before the division below, which is undefined for a zero step.
        if (step == 0) throw std::invalid_argument("xarange: step must not be zero");
        std::int64_t n = 0;
        if ((stop - start) / step > 0) {
            // Rounds the division up in both directions. For 0, 10, 3 the count is (10 - 0 + 3 -
            // 1) / 3 = 4, giving 0, 3, 6, 9; for 10, 0, -3 it is (10 - 0 + 3 - 1) / 3 = 4, giving
            // 10, 7, 4, 1. A step pointing away from stop leaves n at 0 and the array empty.
            n = stop > start ? (stop - start + step - 1) / step
                             : (start - stop - step - 1) / (-step);
        }
        const Shape shape = shape_or_throw({n}, sizeof(double));
        auto array = xt::xarray<double>::from_shape(shape);
        for (std::int64_t i = 0; i < n; ++i) {
            array.data()[i] = static_cast<double>(start + i * step);
        }
        store_array_value<XTDouble>(L, result, std::move(array));
        return 1;
    });
}

}  // namespace vyx::array
