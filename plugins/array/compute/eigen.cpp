// Eigenvalues and eigenvectors through LAPACK: xeig, xeigvals (general matrices), xeigh,
// xeigvalsh (symmetric matrices, lower triangle read).
//
// Array values hold no complex numbers: the general functions give real arrays when every
// eigenvalue is real, and report an error otherwise.
#include <complex>
#include <cstddef>
#include <tuple>

#include <xtensor-blas/xlinalg.hpp>

#include "../script_functions.h"
#include "linalg_common.h"

namespace vyx::array {

using namespace compute;

namespace {

template <class Fn>
int eigen_front_end(VYX_State* L, TObject* args, int argc, const char* function, Fn&& fn) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        const auto* holder = any_as_array<XTDouble>(box);
        if (!holder) return 0;
        const xt::xarray<double>& a = *holder->data;
        require_square_matrix(a, function);
        require_finite(a, function);
        fn(a);
        return 1;
    });
}

// The real parts of complex values whose imaginary parts are all zero.
template <class E>
xt::xarray<double> real_values(const E& values, const char* function) {
    xt::xarray<double> r = xt::xarray<double>::from_shape(values.shape());
    std::size_t i = 0;
    for (const std::complex<double>& v : values) {
        if (v.imag() != 0.0)
            fail(std::string(function) +
                 ": the eigenvalues are complex, which arrays cannot hold.");
        r.data()[i++] = v.real();
    }
    return r;
}

}  // namespace

int xeig(VYX_State* L, TObject* args, int argc, TObject* result) {
    return eigen_front_end(L, args, argc, "xeig", [&](const xt::xarray<double>& a) {
        auto [w, v] = xt::linalg::eig(a);
        xt::xarray<double> values = real_values(w, "xeig");
        // With real eigenvalues of a real matrix, the eigenvectors LAPACK returns are real.
        xt::xarray<double> vectors = real_values(v, "xeig");
        store_array_value<XTDouble>(L, table_slot(L, result, 0), std::move(values));
        store_array_value<XTDouble>(L, table_slot(L, result, 1), std::move(vectors));
    });
}

int xeigvals(VYX_State* L, TObject* args, int argc, TObject* result) {
    return eigen_front_end(L, args, argc, "xeigvals", [&](const xt::xarray<double>& a) {
        store_array_value<XTDouble>(L, result, real_values(xt::linalg::eigvals(a), "xeigvals"));
    });
}

int xeigh(VYX_State* L, TObject* args, int argc, TObject* result) {
    return eigen_front_end(L, args, argc, "xeigh", [&](const xt::xarray<double>& a) {
        auto [w, v] = xt::linalg::eigh(a);
        store_double(L, table_slot(L, result, 0), w);
        store_double(L, table_slot(L, result, 1), v);
    });
}

int xeigvalsh(VYX_State* L, TObject* args, int argc, TObject* result) {
    return eigen_front_end(L, args, argc, "xeigvalsh", [&](const xt::xarray<double>& a) {
        store_double(L, result, xt::linalg::eigvalsh(a));
    });
}

}  // namespace vyx::array
