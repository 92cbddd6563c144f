// Products along the first dimension and the Kronecker product: xvdot, xouter, xkron.
//
// Elements a_i are taken along each array's first dimension (for a matrix, its first column).
// The product is computed in the common element type of the pair (integers wrap) and stored in
// the first argument's element type, element by element (no array of the common type is made).
#include <cstddef>
#include <string>
#include <vector>

#include "../result_limit.h"
#include "../script_functions.h"
#include "products.h"

namespace vyx::array {

using namespace compute;

namespace {

template <class C>
C multiply(C x, C y) {
    if constexpr (std::is_integral_v<C>) {
        return wrapping_mul(x, y);
    } else {
        return x * y;
    }
}

template <class C>
C add(C x, C y) {
    if constexpr (std::is_integral_v<C>) {
        return wrapping_add(x, y);
    } else {
        return x + y;
    }
}

// Distance in elements between neighbours along the first dimension of a row-major array.
template <class A>
std::size_t first_axis_step(const A& a) {
    std::size_t step = 1;
    for (std::size_t d = 1; d < a.dimension(); ++d) step *= a.shape()[d];
    return step;
}

// Number of elements a_i along the first dimension. An array without elements has none, whatever
// its first extent: an array of shape (3, 0) has no first column to take them from.
template <class A>
std::size_t first_axis_length(const A& a, const char* function) {
    if (a.dimension() == 0)
        fail(std::string(function) + ": a 0-dimensional array has no first dimension.");
    return a.size() == 0 ? 0 : a.shape()[0];
}

}  // namespace

int xvdot(VYX_State* L, TObject* args, int argc, TObject* result) {
    return product_front_end(L, args, argc, [&](auto first_tag, const auto& a, const auto& b) {
        using C = common_element_t<decltype(a), decltype(b)>;
        const std::size_t n = first_axis_length(a, "xvdot");
        const std::size_t bn = first_axis_length(b, "xvdot");
        if (bn < n) {
            fail("xvdot: the second array has " + std::to_string(bn) +
                 " elements along its first dimension, the first " + std::to_string(n) + ".");
        }
        const std::size_t sa = first_axis_step(a), sb = first_axis_step(b);
        C sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum = add(sum, multiply(static_cast<C>(a.data()[i * sa]),
                                    static_cast<C>(b.data()[i * sb])));
        store_scalar<decltype(first_tag)>(L, result, sum);
    });
}

int xouter(VYX_State* L, TObject* args, int argc, TObject* result) {
    return product_front_end(L, args, argc, [&](auto first_tag, const auto& a, const auto& b) {
        using C = common_element_t<decltype(a), decltype(b)>;
        using T = element_t<decltype(first_tag)>;
        const std::size_t m = first_axis_length(a, "xouter");
        const std::size_t n = first_axis_length(b, "xouter");
        const std::size_t sa = first_axis_step(a), sb = first_axis_step(b);
        require_result_within_limit(dims_of(std::vector<std::size_t>{m, n}), sizeof(T), "xouter");
        xt::xarray<T> r = xt::xarray<T>::from_shape({m, n});
        for (std::size_t i = 0; i < m; ++i) {
            const C x = static_cast<C>(a.data()[i * sa]);
            T* row = r.data() + i * n;
            for (std::size_t j = 0; j < n; ++j)
                row[j] = convert_element<T>(multiply(x, static_cast<C>(b.data()[j * sb])));
        }
        store_array_value<decltype(first_tag)>(L, result, std::move(r));
    });
}

int xkron(VYX_State* L, TObject* args, int argc, TObject* result) {
    return product_front_end(L, args, argc, [&](auto first_tag, const auto& a, const auto& b) {
        using C = common_element_t<decltype(a), decltype(b)>;
        if (a.dimension() != 2 || b.dimension() != 2) {
            fail("xkron: both arrays must be 2-dimensional, got shapes " + shape_text(a.shape()) +
                 " and " + shape_text(b.shape()) + ".");
        }
        const std::size_t m = a.shape()[0], n = a.shape()[1];
        const std::size_t p = b.shape()[0], q = b.shape()[1];
        // Each extent is below 2^32, so neither product overflows.
        const std::size_t rows = m * p, cols = n * q;
        using T = element_t<decltype(first_tag)>;
        require_result_within_limit(dims_of(std::vector<std::size_t>{rows, cols}), sizeof(T),
                                    "xkron");
        xt::xarray<T> r = xt::xarray<T>::from_shape({rows, cols});
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const C x = static_cast<C>(a.data()[i * n + j]);
                for (std::size_t k = 0; k < p; ++k)
                    for (std::size_t l = 0; l < q; ++l)
                        r.data()[(i * p + k) * cols + j * q + l] =
                            convert_element<T>(multiply(x, static_cast<C>(b.data()[k * q + l])));
            }
        store_array_value<decltype(first_tag)>(L, result, std::move(r));
    });
}

}  // namespace vyx::array
