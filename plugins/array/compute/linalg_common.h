// Checks run before every call into BLAS or LAPACK, and the table results of the linear algebra.
//
// LAPACK implementations may end the whole process on an argument they consider illegal, and
// several library routines read dimensions an array does not have. So every rank, shape and
// emptiness condition is tested here first and reported as a script error.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include <xtensor/xarray.hpp>
#include <xtensor-blas/xblas_config.hpp>

#include "compute_common.h"

namespace vyx::array::compute {

inline constexpr const char* kNotSquareMessage = "Last 2 dimensions of the array must be square.";

// A 2-dimensional matrix with at least one row and one column.
template <class T>
void require_matrix(const xt::xarray<T>& a, const char* function) {
    if (a.dimension() != 2) {
        fail(std::string(function) + ": expected a 2-dimensional matrix, got shape " +
             shape_text(a.shape()) + ".");
    }
    if (a.size() == 0) fail(std::string(function) + ": the matrix is empty.");
}

// A non-empty square matrix.
template <class T>
void require_square_matrix(const xt::xarray<T>& a, const char* function) {
    if (a.dimension() == 2 && a.shape()[0] != a.shape()[1]) fail(kNotSquareMessage);
    require_matrix(a, function);
}

// Iterative LAPACK routines (singular values, eigenvalues, least squares) are fed finite
// numbers only.
inline void require_finite(const xt::xarray<double>& a, const char* function) {
    const double* p = a.data();
    for (std::size_t i = 0, n = a.size(); i < n; ++i)
        if (!std::isfinite(p[i]))
            fail(std::string(function) + ": the array contains NaN or infinite values.");
}

// Turns the result into a table and answers the slot of integer key `key`. The slot pointer is
// valid until the next insertion into the table.
inline TObject* table_slot(VYX_State* L, TObject* result, std::int32_t key) {
    Hash* table = VYX_ForceTable(L, result, 4);
    if (!table) fail("cannot create the result table");
    TObject* slot = VYX_HashSetInt(L, table, key);
    if (!slot) fail("cannot create the result table");
    return slot;
}

// LAPACK reads a row-major n x n buffer as the transpose of the matrix it holds. The routines
// below use that directly instead of copying into column-major order and back:
// det(A^T) = det(A), a symmetric matrix is its own transpose, and A x = b is solved as
// (A^T)^T x = b.
inline xt::blas_index_t lapack_size(std::size_t n) { return static_cast<xt::blas_index_t>(n); }

// Front end of the functions that work on double arrays only: 0 unless argument 0 is a double
// array; otherwise fn(array) and 1.
template <class Fn>
int double_array_front_end(VYX_State* L, TObject* args, int argc, Fn&& fn) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        const auto* holder = any_as_array<XTDouble>(box);
        if (!holder) return 0;
        fn(static_cast<const xt::xarray<double>&>(*holder->data));
        return 1;
    });
}

// Stores an array expression (any layout) as a new double array value.
template <class E>
void store_double(VYX_State* L, TObject* target, const E& e) {
    xt::xarray<double> r = e;
    store_array_value<XTDouble>(L, target, std::move(r));
}

}  // namespace vyx::array::compute
