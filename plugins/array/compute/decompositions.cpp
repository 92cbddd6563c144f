// Matrix decompositions through LAPACK: xcholesky, xqr, xsvd.
//
// Only double matrices are decomposed; int and int64 arrays, bool arrays and other objects make
// the call answer 0.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include <xtensor-blas/xlinalg.hpp>

#include "../array_shape.h"
#include "../script_functions.h"
#include "linalg_common.h"

namespace vyx::array {

using namespace compute;

int xcholesky(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_square_matrix(a, "xcholesky");
        // The upper factor U (U^T U = M) of M, the transpose LAPACK sees in the row-major copy,
        // read back row-major is the lower factor L = U^T. Only a's lower triangle is read. The
        // factor comes back with the upper triangle zeroed.
        const std::size_t n = a.shape()[0];
        xt::xarray<double> l = a;
        const int info = cxxlapack::potrf<xt::blas_index_t>('U', lapack_size(n), l.data(),
                                                            lapack_size(n));
        if (info > 0) fail("Cholesky decomposition failed.");
        double* p = l.data();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) p[i * n + j] = 0.0;
        store_array_value<XTDouble>(L, result, std::move(l));
    });
}

int xqr(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_matrix(a, "xqr");
        require_finite(a, "xqr");
        auto [q, r] = xt::linalg::qr(a);
        store_double(L, table_slot(L, result, 0), q);
        store_double(L, table_slot(L, result, 1), r);
    });
}

int xsvd(VYX_State* L, TObject* args, int argc, TObject* result) {
    return double_array_front_end(L, args, argc, [&](const xt::xarray<double>& a) {
        require_matrix(a, "xsvd");
        require_finite(a, "xsvd");
        // The full factors are square: a long column of m elements gives an m x m U.
        for (const std::size_t extent : a.shape()) {
            const auto e = static_cast<std::int64_t>(extent);
            require_result_within_limit({e, e}, sizeof(double), "xsvd");
        }
        auto [u, s, vt] = xt::linalg::svd(a, true, true);
        store_double(L, table_slot(L, result, 0), u);
        store_double(L, table_slot(L, result, 1), s);
        store_double(L, table_slot(L, result, 2), vt);
    });
}

}  // namespace vyx::array
