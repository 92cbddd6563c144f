// Bin edges and bin numbers: xhistogram_bin_edges and xdigitize. Both take a double data array
// and a second array of any numeric element type, and give double arrays.
#include <cstddef>
#include <cstdint>

#include "../script_functions.h"
#include "binning.h"
#include "compute_common.h"

namespace vyx::array {

using namespace compute;

namespace {

// Number of leading edges that are not greater than x (the position of the first edge greater
// than x), by bisection. Unsorted edges give some position between 0 and n, nothing worse.
template <class E>
std::size_t upper_bound_position(const E* edges, std::size_t n, double x) {
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(edges[mid]) > x) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Shared front end: argument 0 must be a double array (int and int64 data answer 0) and
// argument 1 an int, int64 or double array. fn(data, second) computes and stores.
template <class Fn>
int two_array_front_end(VYX_State* L, TObject* args, int argc, Fn&& fn) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const AnyBox* data_box = object_arg(args, argc, 0);
        const AnyBox* second_box = object_arg(args, argc, 1);
        if (!data_box || !second_box) return 0;
        const auto* data = any_as_array<XTDouble>(data_box);
        if (!data) return 0;
        int status = 0;
        with_array(second_box, [&](auto, const auto& second) {
            fn(*data->data, second);
            status = 1;
        });
        return status;
    });
}

}  // namespace

int xhistogram_bin_edges(VYX_State* L, TObject* args, int argc, TObject* result) {
    // The second array is required but its values are not read: there are always ten bins.
    return two_array_front_end(L, args, argc, [&](const xt::xarray<double>& a, const auto&) {
        const DataRange range = finite_range(a.data(), a.size(), "xhistogram_bin_edges");
        constexpr std::size_t kEdges = 11;
        xt::xarray<double> edges = xt::xarray<double>::from_shape({kEdges});
        const double step = (range.high - range.low) / 10.0;
        for (std::size_t i = 0; i + 1 < kEdges; ++i)
            edges.data()[i] = range.low + static_cast<double>(i) * step;
        edges.data()[kEdges - 1] = range.high;
        store_array_value<XTDouble>(L, result, std::move(edges));
    });
}

int xdigitize(VYX_State* L, TObject* args, int argc, TObject* result) {
    return two_array_front_end(L, args, argc, [&](const xt::xarray<double>& a, const auto& edges) {
        xt::xarray<double> r = xt::xarray<double>::from_shape(a.shape());
        const double* src = a.data();
        double* dst = r.data();
        for (std::size_t i = 0, n = a.size(); i < n; ++i)
            dst[i] = static_cast<double>(upper_bound_position(edges.data(), edges.size(), src[i]));
        store_array_value<XTDouble>(L, result, std::move(r));
    });
}

}  // namespace vyx::array
