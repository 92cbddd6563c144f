// Whole-array reductions: xamin, xamax, xsum, xprod, xcount_nonzero, xargmin, xargmax.
//
// Each one scans the contiguous row-major storage in place. Integer sums and products wrap in the
// element type (computed in its unsigned twin, so overflow is defined).
#include <cstddef>
#include <cstdint>
#include <limits>

#include "../script_functions.h"
#include "compute_common.h"
#include "scans.h"

namespace vyx::array {

using namespace compute;

namespace {

// The common front end: 0 without an array-like argument 0, 1 when it is no int, int64 or double
// array (the result stays untouched), otherwise fn(tag, array) and 1.
template <class Fn>
int reduce_front_end(VYX_State* L, TObject* args, int argc, Fn&& fn) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, fn);
        return 1;
    });
}

// Writes a number of the element type: real for double, 32-bit for int, 64-bit for int64.
template <class Tag, class T>
void set_element_result(VYX_State* L, TObject* result, T value) {
    if constexpr (std::is_same_v<Tag, XTDouble>) {
        VYX_SetReal(L, result, static_cast<double>(value));
    } else if constexpr (std::is_same_v<Tag, XTInt>) {
        VYX_SetInt(L, result, static_cast<std::int32_t>(value));
    } else {
        VYX_SetInt64(L, result, static_cast<std::int64_t>(value));
    }
}

}  // namespace

int xamin(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto tag, const auto& a) {
        set_element_result<decltype(tag)>(L, result, scan_min(a.data(), a.size()));
    });
}

int xamax(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto tag, const auto& a) {
        set_element_result<decltype(tag)>(L, result, scan_max(a.data(), a.size()));
    });
}

int xsum(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto tag, const auto& a) {
        set_element_result<decltype(tag)>(L, result, scan_sum(a.data(), a.size()));
    });
}

int xprod(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto tag, const auto& a) {
        set_element_result<decltype(tag)>(L, result, scan_prod(a.data(), a.size()));
    });
}

int xcount_nonzero(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto, const auto& a) {
        VYX_SetInt64(L, result, static_cast<std::int64_t>(scan_count_nonzero(a.data(), a.size())));
    });
}

int xargmin(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto, const auto& a) {
        // The flat position is stored as a 32-bit int (its low 32 bits).
        set_result_scalar_array<XTInt>(L, result, scan_argmin(a.data(), a.size()));
    });
}

int xargmax(VYX_State* L, TObject* args, int argc, TObject* result) {
    return reduce_front_end(L, args, argc, [&](auto, const auto& a) {
        set_result_scalar_array<XTInt>(L, result, scan_argmax(a.data(), a.size()));
    });
}

}  // namespace vyx::array
