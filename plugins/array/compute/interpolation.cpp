// Lookups in sorted 1-dimensional arrays: xsearchsorted (insertion positions) and xinterp
// (piecewise linear interpolation).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../script_functions.h"
#include "compute_common.h"

namespace vyx::array {

using namespace compute;

namespace {

// Argument i as values of R with its shape: a number gives a 0-dimensional array; an int, int64
// or double array is converted. Nothing for anything else.
template <class R>
std::optional<xt::xarray<R>> values_arg(TObject* args, int argc, int i) {
    if (argc <= i) return std::nullopt;
    if (VYX_NumberCheck(&args[i])) {
        xt::xarray<R> scalar = xt::xarray<R>::from_shape({});
        // An int64 number keeps every digit (read as a double it would not).
        scalar() = args[i].type == VT_INT64 ? static_cast<R>(VYX_AsInt64(&args[i]))
                                            : static_cast<R>(VYX_AsDouble(&args[i]));
        return scalar;
    }
    std::optional<xt::xarray<R>> values;
    with_array(object_arg(args, argc, i),
               [&](auto, const auto& a) { values = convert_array<R>(a); });
    return values;
}

// A 1-dimensional array as values of R; nothing when argument i is no numeric array.
template <class R>
std::optional<std::vector<R>> vector_arg(TObject* args, int argc, int i, const char* function,
                                         const char* what) {
    std::optional<std::vector<R>> values;
    with_array(object_arg(args, argc, i), [&](auto, const auto& a) {
        if (a.dimension() != 1)
            fail(std::string(function) + ": " + what + " must be 1-dimensional, got shape " +
                 shape_text(a.shape()) + ".");
        values.emplace(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) (*values)[k] = static_cast<R>(a.data()[k]);
    });
    return values;
}

// Position of the first element not less than x (NaN sorts last).
template <class R>
std::size_t lower_bound_position(const std::vector<R>& sorted, R x) {
    std::size_t lo = 0, hi = sorted.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const R e = sorted[mid];
        const bool before = std::isnan(x) ? !std::isnan(e) : e < x;
        if (before) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

// xsearchsorted(sorted, values): for each value the position in the ascending 1-dimensional
// array at which it would be inserted before equal elements; an int array of the values' shape.
int xsearchsorted(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        // Compared as long doubles, which hold every int64 and every double exactly: int64
        // elements beyond 2^53 are told apart as they are.
        auto sorted = vector_arg<long double>(args, argc, 0, "xsearchsorted", "the sorted array");
        auto values = values_arg<long double>(args, argc, 1);
        if (!sorted || !values) return 0;
        xt::xarray<std::int32_t> r = xt::xarray<std::int32_t>::from_shape(values->shape());
        for (std::size_t i = 0; i < values->size(); ++i)
            r.data()[i] = static_cast<std::int32_t>(lower_bound_position(*sorted, values->data()[i]));
        store_array_value<XTInt>(L, result, std::move(r));
        return 1;
    });
}

// xinterp(x, xp, fp): the piecewise linear function through the points (xp[i], fp[i]), xp
// ascending, evaluated at x; values outside [xp[0], xp[n-1]] take the end values. A double
// array of x's shape.
int xinterp(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 3) return 0;
        auto x = values_arg<double>(args, argc, 0);
        auto xp = vector_arg<double>(args, argc, 1, "xinterp", "xp");
        auto fp = vector_arg<double>(args, argc, 2, "xinterp", "fp");
        if (!x || !xp || !fp) return 0;
        if (xp->size() != fp->size())
            fail("xinterp: xp and fp must have the same length.");
        if (xp->empty()) fail("xinterp: xp and fp are empty.");
        const std::size_t n = xp->size();
        xt::xarray<double> r = xt::xarray<double>::from_shape(x->shape());
        for (std::size_t i = 0; i < x->size(); ++i) {
            const double v = x->data()[i];
            double out;
            if (std::isnan(v)) {
                out = v;
            } else if (v <= (*xp)[0]) {
                out = (*fp)[0];
            } else if (v >= (*xp)[n - 1]) {
                out = (*fp)[n - 1];
            } else if (const std::size_t k = lower_bound_position(*xp, v); k == 0 || k >= n) {
                // No interval holds v: only NaN in xp (at its start) leads here, since
                // xp[0] < v < xp[n - 1] finds 1 <= k <= n - 1 however the rest is ordered.
                out = std::numeric_limits<double>::quiet_NaN();
            } else {
                // xp[k - 1] < v <= xp[k].
                const double x0 = (*xp)[k - 1], x1 = (*xp)[k];
                const double y0 = (*fp)[k - 1], y1 = (*fp)[k];
                out = x1 == x0 ? y1 : y0 + (y1 - y0) * (v - x0) / (x1 - x0);
            }
            r.data()[i] = out;
        }
        store_array_value<XTDouble>(L, result, std::move(r));
        return 1;
    });
}

}  // namespace vyx::array
