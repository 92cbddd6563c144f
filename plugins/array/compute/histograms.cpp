// Counting: xhistogram (equal-width bins over the data's range) and xbincount (occurrences of
// each non-negative integer).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../script_functions.h"
#include "binning.h"
#include "compute_common.h"
#include "scans.h"

namespace vyx::array {

using namespace compute;

namespace {

// Largest number of counts one call makes (bins of xhistogram, values 0..max of xbincount):
// 2^27 counts take 1 GiB as doubles, far beyond any useful histogram, and keep a mistyped
// argument from exhausting memory.
constexpr std::uint64_t kMaxCounts = std::uint64_t{1} << 27;

}  // namespace

int xhistogram(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        std::int64_t bins = 10;
        if (argc >= 2) {
            if (!VYX_NumberCheck(&args[1])) return 0;
            bins = VYX_AsInt64(&args[1]);
        }
        const auto* holder = any_as_array<XTDouble>(box);
        if (!holder) return 0;  // int and int64 data are not handled
        if (bins < 1) fail("xhistogram: the number of bins must be at least 1.");
        if (static_cast<std::uint64_t>(bins) > kMaxCounts)
            fail("xhistogram: the number of bins " + std::to_string(bins) + " is too large.");
        const xt::xarray<double>& a = *holder->data;
        const DataRange range = finite_range(a.data(), a.size(), "xhistogram");
        const std::size_t n_bins = static_cast<std::size_t>(bins);
        std::vector<std::uint64_t> counts(n_bins, 0);
        const double left = range.low;
        const double right = range.high;
        const double scale = 1.0 / (right - left);
        const double* p = a.data();
        for (std::size_t i = 0, n = a.size(); i < n; ++i) {
            const double v = p[i];
            if (left <= v && v < right) {
                // Rounding may carry an element just below the maximum to n_bins: keep it in
                // the last bin.
                double position = static_cast<double>(bins) * (v - left) * scale;
                std::size_t bin = position >= static_cast<double>(n_bins)
                                      ? n_bins - 1
                                      : static_cast<std::size_t>(position);
                ++counts[bin];
            } else if (v == right) {
                ++counts[n_bins - 1];
            }
        }
        xt::xarray<double> r = xt::xarray<double>::from_shape({n_bins});
        for (std::size_t i = 0; i < n_bins; ++i) r.data()[i] = static_cast<double>(counts[i]);
        store_array_value<XTDouble>(L, result, std::move(r));
        return 1;
    });
}

int xbincount(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        int status = 0;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            if constexpr (std::is_integral_v<T>) {
                status = 1;
                const T* p = a.data();
                const std::size_t n = a.size();
                T lo = 0, hi = -1;
                if (n > 0) scan_min_max(p, n, lo, hi);
                if (n > 0 && lo < 0)
                    fail("Data argument for bincount can only contain positive integers!");
                // An empty array counts nothing.
                const std::uint64_t size = n == 0 ? 0 : static_cast<std::uint64_t>(hi) + 1;
                if (size > kMaxCounts)
                    fail("xbincount: the largest value " + std::to_string(hi) + " is too large.");
                xt::xarray<T> counts = xt::zeros<T>({static_cast<std::size_t>(size)});
                T* c = counts.data();
                for (std::size_t i = 0; i < n; ++i) c[p[i]] = wrapping_add(c[p[i]], T(1));
                store_array_value<decltype(tag)>(L, result, std::move(counts));
            }
        });
        return status;
    });
}

}  // namespace vyx::array
