// xtrace: sum of the diagonal over the first two axes, for every numeric element type.
#include <algorithm>
#include <cstddef>

#include "../script_functions.h"
#include "compute_common.h"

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
            // Result shape: the remaining axes. Elements (i, i, rest...) are summed in double.
            xt::svector<std::size_t> rest(a.shape().begin() + 2, a.shape().end());
            xt::xarray<double> sums = xt::zeros<double>(rest);
            const std::size_t inner = sums.size();
            const std::size_t diagonal = std::min(a.shape()[0], a.shape()[1]);
            const std::size_t row_step = a.shape()[1] * inner;
            for (std::size_t i = 0; i < diagonal; ++i) {
                const auto* block = a.data() + i * row_step + i * inner;
                for (std::size_t k = 0; k < inner; ++k)
                    sums.data()[k] += static_cast<double>(block[k]);
            }
            // Truncated toward zero for the integer types.
            store_converted<decltype(tag)>(L, result, std::move(sums));
            status = 1;
        });
        return status;
    });
}

}  // namespace vyx::array
