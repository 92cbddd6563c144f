// xdot: dot, matrix-vector and matrix products of two arrays of any numeric element types.
//
// The product is computed in the common element type of the pair and stored in the first
// argument's element type.
#include <cstddef>
#include <type_traits>

#include <xtensor-blas/xlinalg.hpp>

#include "../script_functions.h"
#include "products.h"

namespace ndarray {

using namespace compute;

namespace {

// The product's shape for operands of at most two dimensions, when one of them is empty: BLAS
// is not called with empty operands (their leading dimensions would be illegal).
template <class A, class B>
xt::svector<std::size_t> empty_product_shape(const A& a, const B& b) {
    const auto mismatch = [] { fail("Dot: shape mismatch."); };
    if (a.dimension() == 1 && b.dimension() == 1) {
        if (a.shape()[0] != b.shape()[0]) mismatch();
        return {1};
    }
    if (a.dimension() == 2 && b.dimension() == 1) {
        if (a.shape()[1] != b.shape()[0]) mismatch();
        return {a.shape()[0]};
    }
    if (a.dimension() == 1 && b.dimension() == 2) {
        if (a.shape()[0] != b.shape()[0]) mismatch();
        return {b.shape()[1]};
    }
    if (a.shape()[1] != b.shape()[0]) mismatch();
    return {a.shape()[0], b.shape()[1]};
}

template <class C, class A, class B>
xt::xarray<C> dot_product(const xt::xarray<A>& a, const xt::xarray<B>& b) {
    const bool scalar = a.dimension() == 0 || b.dimension() == 0;
    if (!scalar && (a.size() == 0 || b.size() == 0)) {
        if (a.dimension() > 2 || b.dimension() > 2)
            fail("xdot: empty arrays of more than 2 dimensions are not supported.");
        return xt::zeros<C>(empty_product_shape(a, b));
    }
    const auto& ac = as_type<C>(a);
    const auto& bc = as_type<C>(b);
    return xt::linalg::dot(ac.get(), bc.get());
}

}  // namespace

int xdot(VYX_State* L, TObject* args, int argc, TObject* result) {
    return product_front_end(L, args, argc, [&](auto first_tag, const auto& a, const auto& b) {
        using C = common_element_t<decltype(a), decltype(b)>;
        store_converted<decltype(first_tag)>(L, result, dot_product<C>(a, b));
    });
}

}  // namespace ndarray
