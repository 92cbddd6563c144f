// Element-wise functions that keep the element type: xabs, xsign.
#include <cmath>
#include <cstddef>

#include "../script_functions.h"
#include "../raw_loops.h"
#include "elementwise.h"

namespace vyx::array {

using namespace compute;

int xabs(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            xt::xarray<T> r = xt::xarray<T>::from_shape(a.shape());
            if constexpr (std::is_integral_v<T>) {
                // Negation in the unsigned twin: the most negative value stays as it is.
                raw::each(a.data(), r.data(), a.size(), [](T v) {
                    const wrap_t<T> u = static_cast<wrap_t<T>>(v);
                    return static_cast<T>(v < 0 ? wrap_t<T>(0) - u : u);
                });
            } else {
                // Clears the sign bit (of NaN too).
                raw::each(a.data(), r.data(), a.size(), [](T v) { return std::fabs(v); });
            }
            store_array_value<decltype(tag)>(L, result, std::move(r));
        });
        return 1;
    });
}

// Sign of a double: NaN and signed zeros are kept, every other value gives +1 or -1.
// Int and int64 arrays are not handled (result untouched).
int xsign(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        if (const auto* h = any_as_array<XTDouble>(box)) {
            const xt::xarray<double>& a = *h->data;
            xt::xarray<double> r = xt::xarray<double>::from_shape(a.shape());
            const double* src = a.data();
            double* dst = r.data();
            for (std::size_t i = 0, n = a.size(); i < n; ++i) {
                const double v = src[i];
                dst[i] = v > 0 ? 1.0 : (v < 0 ? -1.0 : v);
            }
            store_array_value<XTDouble>(L, result, std::move(r));
        }
        return 1;
    });
}

}  // namespace vyx::array
