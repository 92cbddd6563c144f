// The data range shared by the histogram functions.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "compute_common.h"

namespace vyx::array::compute {

struct DataRange {
    double low;
    double high;
};

// Smallest and largest element, NaN elements left out. An array without numbers (empty) spans
// [0, 1]; a range that is not finite (an infinite element, or a width that overflows) is an error,
// since equal-width bins cannot be laid over it.
inline DataRange finite_range(const double* p, std::size_t n, const char* function) {
    bool any = false;
    bool only_nan = n > 0;
    DataRange r{0.0, 1.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double v = p[i];
        if (std::isnan(v)) continue;
        only_nan = false;
        if (!any) {
            r = {v, v};
            any = true;
        } else {
            r.low = v < r.low ? v : r.low;
            r.high = v > r.high ? v : r.high;
        }
    }
    if (only_nan || !std::isfinite(r.low) || !std::isfinite(r.high) ||
        !std::isfinite(r.high - r.low)) {
        fail(std::string(function) + ": the range of the data is not finite.");
    }
    return r;
}

}  // namespace vyx::array::compute
