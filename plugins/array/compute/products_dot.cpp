// xdot: dot, matrix-vector and matrix products of two arrays of any numeric element types.
//
// The product is computed in the common element type of the pair and stored in the first
// argument's element type.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include <xtensor-blas/xlinalg.hpp>

#include "../result_limit.h"
#include "../script_functions.h"
#include "compute_common.h"
#include "products.h"

namespace vyx::array {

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

// Integer products run here rather than in the library's generic loops, so that they wrap
// around on overflow instead of overflowing a signed type. The rule is the library's: the last
// axis of a is contracted with the last axis of a 1-dimensional b, or with the second-to-last
// axis of b otherwise; the result's shape is a's leading axes, then b's leading axes, then b's
// last axis. Two vectors give a 1-element vector; a 0-dimensional operand scales the other.
template <class C>
xt::xarray<C> integer_dot(const xt::xarray<C>& a, const xt::xarray<C>& b) {
    if (a.dimension() == 0 || b.dimension() == 0) {
        const C factor = a.dimension() == 0 ? a() : b();
        const xt::xarray<C>& other = a.dimension() == 0 ? b : a;
        xt::xarray<C> r = xt::xarray<C>::from_shape(other.shape());
        for (std::size_t i = 0; i < other.size(); ++i)
            r.data()[i] = wrapping_mul(other.data()[i], factor);
        return r;
    }
    const std::size_t k = a.shape().back();
    const bool b_vector = b.dimension() == 1;
    const std::size_t b_rows = b_vector ? b.shape()[0] : b.shape()[b.dimension() - 2];
    if (k != b_rows) fail("Dot: shape mismatch.");
    const std::size_t p = k == 0 ? 0 : a.size() / k;
    const std::size_t n = b_vector ? 1 : b.shape().back();
    const std::size_t q = b_vector ? 1 : (k * n == 0 ? 0 : b.size() / (k * n));
    xt::svector<std::size_t> shape;
    if (a.dimension() == 1 && b_vector) {
        shape = {1};
    } else {
        shape.assign(a.shape().begin(), a.shape().end() - 1);
        if (!b_vector) {
            shape.insert(shape.end(), b.shape().begin(), b.shape().end() - 2);
            shape.push_back(n);
        }
    }
    xt::xarray<C> r = xt::zeros<C>(shape);
    if (k == 0) return r;
    // r[row, block, col] = sum over j of a[row, j] * b[block, j, col]
    for (std::size_t row = 0; row < p; ++row)
        for (std::size_t block = 0; block < q; ++block)
            for (std::size_t col = 0; col < n; ++col) {
                C sum = 0;
                for (std::size_t j = 0; j < k; ++j)
                    sum = wrapping_add(sum, wrapping_mul(a.data()[row * k + j],
                                                         b.data()[(block * k + j) * n + col]));
                r.data()[(row * q + block) * n + col] = sum;
            }
    return r;
}

// The shape of the product by the rule below (integer_dot), or nothing when the contracted axes
// differ (the product itself reports that).
template <class A, class B>
std::optional<std::vector<std::int64_t>> product_dims(const A& a, const B& b) {
    if (a.dimension() == 0) return dims_of(b.shape());
    if (b.dimension() == 0) return dims_of(a.shape());
    const bool b_vector = b.dimension() == 1;
    const std::size_t b_rows = b_vector ? b.shape()[0] : b.shape()[b.dimension() - 2];
    if (a.shape().back() != b_rows) return std::nullopt;
    if (a.dimension() == 1 && b_vector) return std::vector<std::int64_t>{1};
    std::vector<std::int64_t> dims(a.shape().begin(), a.shape().end() - 1);
    if (!b_vector) {
        dims.insert(dims.end(), b.shape().begin(), b.shape().end() - 2);
        dims.push_back(static_cast<std::int64_t>(b.shape().back()));
    }
    return dims;
}

template <class C, class A, class B>
xt::xarray<C> dot_product(const xt::xarray<A>& a, const xt::xarray<B>& b) {
    const auto& ac = as_type<C>(a);
    const auto& bc = as_type<C>(b);
    if constexpr (std::is_integral_v<C>) {
        return integer_dot(ac.get(), bc.get());
    } else {
        const bool scalar = a.dimension() == 0 || b.dimension() == 0;
        if (!scalar && (a.size() == 0 || b.size() == 0)) {
            if (a.dimension() > 2 || b.dimension() > 2)
                fail("xdot: empty arrays of more than 2 dimensions are not supported.");
            return xt::zeros<C>(empty_product_shape(a, b));
        }
        return xt::linalg::dot(ac.get(), bc.get());
    }
}

}  // namespace

int xdot(VYX_State* L, TObject* args, int argc, TObject* result) {
    return product_front_end(L, args, argc, [&](auto first_tag, const auto& a, const auto& b) {
        using C = common_element_t<decltype(a), decltype(b)>;
        using T = element_t<decltype(first_tag)>;
        // A matrix product of a column and a row is far larger than both. The product in the
        // common type and its conversion to the first argument's type both exist for a while.
        if (auto dims = product_dims(a, b))
            require_result_within_limit(*dims, std::max(sizeof(C), sizeof(T)), "xdot");
        store_converted<decltype(first_tag)>(L, result, dot_product<C>(a, b));
    });
}

}  // namespace vyx::array
