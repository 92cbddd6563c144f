// xmatrix_power(a, n): the square matrix a multiplied by itself n times (the identity for n = 0,
// powers of the inverse for a negative n, double matrices only). Same element type; integer
// products wrap.
#include <cstddef>
#include <cstdint>
#include <string>

#include <xtensor-blas/xlinalg.hpp>

#include "../script_functions.h"
#include "linalg_common.h"

namespace vyx::array {

using namespace compute;

namespace {

// Product of two n x n matrices in row-major order; both operands must have the same n, taken from
// x. The k loop sits outside the j loop so that the innermost loop walks one row of y and one row
// of r in memory order. The result is a fresh array, so x and y may be the same object, as in the
// squaring step below.
template <class T>
xt::xarray<T> multiply(const xt::xarray<T>& x, const xt::xarray<T>& y) {
    const std::size_t n = x.shape()[0];
    // Must start at zero: each k adds its share to the row.
    xt::xarray<T> r = xt::zeros<T>({n, n});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            const T xik = x.data()[i * n + k];
            T* row = r.data() + i * n;
            const T* yrow = y.data() + k * n;
            for (std::size_t j = 0; j < n; ++j) {
                if constexpr (std::is_integral_v<T>) {
                    row[j] = wrapping_add(row[j], wrapping_mul(xik, yrow[j]));
                } else {
                    row[j] += xik * yrow[j];
                }
            }
        }
    return r;
}

}  // namespace

int xmatrix_power(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2 || !VYX_NumberCheck(&args[1])) return 0;
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        const std::int64_t exponent = VYX_AsInt64(&args[1]);
        int status = 0;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            if (a.dimension() == 2 && a.shape()[0] != a.shape()[1]) fail(kNotSquareMessage);
            if (a.dimension() != 2)
                fail("xmatrix_power: expected a 2-dimensional matrix, got shape " +
                     shape_text(a.shape()) + ".");
            // A copy, because the loop below overwrites base with its squares.
            xt::xarray<T> base = a;
            // The magnitude is taken in unsigned arithmetic, since negating the smallest int64
            // would overflow; here it gives 2^63.
            std::uint64_t n = exponent < 0 ? 0 - static_cast<std::uint64_t>(exponent)
                                           : static_cast<std::uint64_t>(exponent);
            if (exponent < 0) {
                if constexpr (std::is_integral_v<T>) {
                    fail("xmatrix_power: negative powers need a double matrix.");
                } else {
                    // The shape is already known to be square; this adds the rejection of a 0 x 0
                    // matrix before the inversion.
                    require_square_matrix(a, "xmatrix_power");
                    base = xt::linalg::inv(a);
                }
            }
            xt::xarray<T> power = xt::eye<T>(a.shape()[0]);
            // Binary exponentiation: base holds a^(2^i) at bit i, and power collects those whose
            // bit is set. For n = 5 (binary 101), power becomes a, base goes to a^2 and then a^4,
            // and power ends as a * a^4.
            while (n > 0) {
                if (n & 1u) power = multiply(power, base);
                n >>= 1;
                // No squaring after the last bit, as its result would go unused.
                if (n > 0) base = multiply(base, base);
            }
            store_array_value<decltype(tag)>(L, result, std::move(power));
            status = 1;
        });
        return status;
    });
}

}  // namespace vyx::array
