// Inverses and linear solvers through LAPACK: xinv, xpinv, xsolve, xlstsq (double arrays).
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <xtensor-blas/xlinalg.hpp>

#include "../script_functions.h"
#include "linalg_common.h"

namespace vyx::array {

using namespace compute;

namespace {

// The double array behind argument i, or null (missing, no object, another element type).
const xt::xarray<double>* double_arg(TObject* args, int argc, int i) {
    const AnyBox* box = object_arg(args, argc, i);
    const auto* holder = box ? any_as_array<XTDouble>(box) : nullptr;
    return holder ? holder->data.get() : nullptr;
}

// A right-hand side of 1 or 2 dimensions whose first dimension is `rows`.
void require_rhs(const xt::xarray<double>& b, std::size_t rows, const char* function) {
    if (b.dimension() != 1 && b.dimension() != 2) {
        fail(std::string(function) + ": the right-hand side must have 1 or 2 dimensions, got shape " +
             shape_text(b.shape()) + ".");
    }
    if (b.shape()[0] != rows) {
        fail(std::string(function) + ": the right-hand side has " + std::to_string(b.shape()[0]) +
             " rows, the matrix " + std::to_string(rows) + ".");
    }
}

}  // namespace

int xinv(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const auto* a = double_arg(args, argc, 0);
        if (!a) return 0;
        require_square_matrix(*a, "xinv");
        store_double(L, result, xt::linalg::inv(*a));
        return 1;
    });
}

int xpinv(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const auto* a = double_arg(args, argc, 0);
        if (!a) return 0;
        if (a->dimension() == 2 && a->size() == 0) {
            // The pseudo-inverse of an empty m x n matrix is the empty n x m matrix.
            store_array_value<XTDouble>(L, result,
                                        xt::zeros<double>({a->shape()[1], a->shape()[0]}));
            return 1;
        }
        require_matrix(*a, "xpinv");
        require_finite(*a, "xpinv");
        store_double(L, result, xt::linalg::pinv(*a, 1e-15));
        return 1;
    });
}

int xsolve(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const auto* a = double_arg(args, argc, 0);
        const auto* b = double_arg(args, argc, 1);
        if (!a || !b) return 0;
        require_square_matrix(*a, "xsolve");
        require_rhs(*b, a->shape()[0], "xsolve");
        if (b->size() == 0) {
            // No right-hand side column: nothing to solve.
            store_array_value<XTDouble>(L, result, xt::xarray<double>(*b));
            return 1;
        }
        if (b->dimension() == 1) {
            // LU of A^T (the row-major copy as LAPACK reads it), then the transposed solve.
            const std::size_t n = a->shape()[0];
            xt::xarray<double> lu = *a;
            xt::xarray<double> x = *b;
            std::vector<xt::blas_index_t> pivots(n);
            const xt::blas_index_t m = lapack_size(n);
            if (cxxlapack::getrf<xt::blas_index_t>(m, m, lu.data(), m, pivots.data()) != 0)
                fail("The solution could not be computed");
            (void)cxxlapack::getrs<xt::blas_index_t>('T', m, 1, lu.data(), m, pivots.data(),
                                                     x.data(), m);
            store_array_value<XTDouble>(L, result, std::move(x));
            return 1;
        }
        store_double(L, result, xt::linalg::solve(*a, *b));
        return 1;
    });
}

int xlstsq(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const auto* a = double_arg(args, argc, 0);
        const auto* b = double_arg(args, argc, 1);
        if (!a || !b) return 0;
        require_matrix(*a, "xlstsq");
        if (b->dimension() > 2 || b->dimension() == 0) fail("Expected 1- or 2D expression for A.");
        if (b->shape()[0] != a->shape()[0]) fail("Shape of 'b' for lstsq does not match.");
        if (b->size() == 0) fail("xlstsq: the right-hand side is empty.");
        require_finite(*a, "xlstsq");
        require_finite(*b, "xlstsq");
        auto [x, residuals, rank, s] = xt::linalg::lstsq(*a, *b, -1.0);
        xt::xarray<double> solution = x;
        // A 1-dimensional b gives a 1-dimensional x, also for a single unknown.
        if (b->dimension() == 1) solution.reshape({a->shape()[1]});
        store_array_value<XTDouble>(L, table_slot(L, result, 0), std::move(solution));
        store_double(L, table_slot(L, result, 1), residuals);
        store_scalar<XTDouble>(L, table_slot(L, result, 2), static_cast<double>(rank));
        store_double(L, table_slot(L, result, 3), s);
        return 1;
    });
}

}  // namespace vyx::array
