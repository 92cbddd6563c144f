// Matrix measures: xnorm, xcond, xdet, xmatrix_rank, xslogdet.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <vector>

#include <xtensor-blas/xlinalg.hpp>

#include "../script_functions.h"
#include "linalg_common.h"

namespace vyx::array {

using namespace compute;

namespace {

// Square root of the sum of squares of all elements, scaled by the largest magnitude so that
// neither the squares overflow nor tiny elements underflow.
double euclidean_norm(const double* p, std::size_t n) {
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = std::fabs(p[i]);
        if (std::isnan(m)) return m;
        scale = m > scale ? m : scale;
    }
    if (scale == 0.0 || std::isinf(scale)) return scale;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = p[i] / scale;
        sum += x * x;
    }
    return scale * std::sqrt(sum);
}

}  // namespace

int xnorm(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        // A vector's 2-norm and a matrix's Frobenius norm are both this.
        if (a.dimension() != 1 && a.dimension() != 2) fail("Norm not implemented!\n");
        store_scalar<XTDouble>(L, result, euclidean_norm(a.data(), a.size()));
    });
}

// Condition number in the 2-norm: largest over smallest singular value. The inverse is formed
// first, so a singular matrix reports the inverse's error.
int xcond(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_square_matrix(a, "xcond");
        require_finite(a, "xcond");
        (void)xt::linalg::inv(a);
        auto singular = std::get<1>(xt::linalg::svd(a, false, false));
        const auto [low, high] = std::minmax_element(singular.begin(), singular.end());
        store_scalar<XTDouble>(L, result, *high / *low);
    });
}

int xdet(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_square_matrix(a, "xdet");
        // LU of the transpose (the row-major copy as LAPACK reads it): the same determinant.
        const std::size_t n = a.shape()[0];
        xt::xarray<double> lu = a;
        std::vector<xt::blas_index_t> pivots(n);
        (void)cxxlapack::getrf<xt::blas_index_t>(lapack_size(n), lapack_size(n), lu.data(),
                                                 lapack_size(n), pivots.data());
        double d = 1.0;
        for (std::size_t i = 0; i < n; ++i)
            if (pivots[i] != static_cast<xt::blas_index_t>(i + 1)) d *= -1.0;
        for (std::size_t i = 0; i < n; ++i) d *= lu.data()[i * n + i];
        store_scalar<XTDouble>(L, result, d);
    });
}

int xmatrix_rank(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        if (a.dimension() != 2) require_matrix(a, "xmatrix_rank");
        require_finite(a, "xmatrix_rank");
        // An empty matrix has rank 0; LAPACK is not asked.
        const int rank = a.size() == 0 ? 0 : xt::linalg::matrix_rank(a, -1.0);
        store_scalar<XTDouble>(L, result, rank);
    });
}

int xslogdet(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_square_matrix(a, "xslogdet");
        const auto [sign, logdet] = xt::linalg::slogdet(a);
        VYX_SetReal(L, table_slot(L, result, 0), sign);
        VYX_SetReal(L, table_slot(L, result, 1), logdet);
    });
}

}  // namespace vyx::array
