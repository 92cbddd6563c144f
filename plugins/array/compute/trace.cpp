// xtrace: sum of the diagonal over the first two axes, for every numeric element type. Integer
// traces are exact (a sum through double lost every integer beyond 2^53), clamped to the type.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "../script_functions.h"
#include "compute_common.h"
#include "scans.h"

namespace vyx::array {

using namespace compute;

int xtrace(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        int status = 0;
        with_array(box, [&](auto tag, const auto& a) {
            if (a.dimension() < 2)
                fail("xtrace: the array needs at least 2 dimensions, got shape " +
                     shape_text(a.shape()) + ".");
            // Result shape: the remaining axes, each holding the sum of elements (i, i, rest...).
            using T = typename std::decay_t<decltype(a)>::value_type;
            xt::svector<std::size_t> rest(a.shape().begin() + 2, a.shape().end());
            const std::size_t diagonal = std::min(a.shape()[0], a.shape()[1]);
            std::size_t inner = 1;
            for (std::size_t d : rest) inner *= d;
            const std::size_t row_step = a.shape()[1] * inner;
            if constexpr (std::is_integral_v<T>) {
                // Integers are summed exactly, then clamped to the element type's range.
                std::vector<ExactSum> exact(inner, 0);
                for (std::size_t i = 0; i < diagonal; ++i) {
                    const T* block = a.data() + i * row_step + i * inner;
                    for (std::size_t k = 0; k < inner; ++k) exact[k] += block[k];
                }
                xt::xarray<T> sums = xt::xarray<T>::from_shape(rest);
                constexpr ExactSum lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
                for (std::size_t k = 0; k < inner; ++k)
                    sums.data()[k] = static_cast<T>(std::clamp(exact[k], lo, hi));
                store_array_value<decltype(tag)>(L, result, std::move(sums));
            } else {
                xt::xarray<double> sums = xt::zeros<double>(rest);
                for (std::size_t i = 0; i < diagonal; ++i) {
                    const T* block = a.data() + i * row_step + i * inner;
                    for (std::size_t k = 0; k < inner; ++k) sums.data()[k] += static_cast<double>(block[k]);
                }
                store_converted<decltype(tag)>(L, result, std::move(sums));
            }
            status = 1;
        });
        return status;
    });
}

}  // namespace vyx::array
