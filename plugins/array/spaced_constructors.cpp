// Evenly and logarithmically spaced values: xlinspace and xlogspace. The element type follows
// the host type of the start argument: int32 gives int, real double, int64 int64.
#include <cmath>

#include "result_builders.h"
#include "script_args.h"
#include "script_functions.h"
#include "value/boundary.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

constexpr std::int64_t kDefaultCount = 50;

// start + i * (stop - start) / max(1, num - 1) in double, converted to T; the last element is
// stop itself when num > 1.
template <class T>
xt::xarray<T> linspace_values(T start, T stop, std::int64_t num) {
    // A negative num throws here; zero gives an empty array and skips both writes below.
    const Shape shape = shape_or_throw({num}, sizeof(T));
    auto array = xt::xarray<T>::from_shape(shape);
    const double first = static_cast<double>(start);
    // The divisor is at least 1, so num = 1 does not divide by zero and the array holds just
    // start.
    const double step = (static_cast<double>(stop) - first) /
                        static_cast<double>(std::max<std::int64_t>(1, num - 1));
    for (std::int64_t i = 0; i < num; ++i) {
        // Integer types truncate: 0 to 10 with 4 values has a step of 3.33 and gives 0, 3, 6, then
        // 10 from the assignment below.
        array.data()[i] = saturating_cast<T>(first + static_cast<double>(i) * step);
    }
    // Written directly because rounding in the sum could miss stop, and a large int64 may not fit
    // a double exactly.
    if (num > 1) array.data()[num - 1] = stop;
    return array;
}

// Both ends are read as the type that start selects, so after an int start a stop of 2.5 counts as
// 2.
template <class Tag>
void store_spaced(VYX_State* L, TObject* result, const TObject* start, const TObject* stop,
                  std::int64_t num, bool logarithmic) {
    using T = element_t<Tag>;
    T a, b;
    if constexpr (std::is_same_v<T, std::int32_t>) {
        a = VYX_AsInt(start);
        b = VYX_AsInt(stop);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        a = VYX_AsInt64(start);
        b = VYX_AsInt64(stop);
    } else {
        a = VYX_AsDouble(start);
        b = VYX_AsDouble(stop);
    }
    xt::xarray<T> values = linspace_values<T>(a, b, num);
    if (logarithmic) {
        // The exponents already have type T: int 0 to 3 with 3 values has exponents 0, 1, 3 and
        // gives 1, 10, 1000. Powers beyond an integer type's range are clamped to it.
        for (auto& v : values) v = saturating_cast<T>(std::pow(10.0, static_cast<double>(v)));
    }
    auto holder = new_array_holder<Tag>();
    holder->data = std::make_shared<xt::xarray<T>>(std::move(values));
    store_array_value<Tag>(L, result, std::move(holder));
}

// Answers 0 for fewer than two arguments, a count or stop that is not a number, or a start of a
// type the switch does not list.
int spaced(VYX_State* L, TObject* args, int argc, TObject* result, bool logarithmic) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2) return 0;
        std::int64_t num = kDefaultCount;
        if (argc >= 3) {
            if (!VYX_NumberCheck(&args[2])) return 0;
            num = VYX_AsInt(&args[2]);
        }
        if (!VYX_NumberCheck(&args[1])) return 0;
        switch (vyx_type(&args[0])) {
            case VT_INT: store_spaced<XTInt>(L, result, &args[0], &args[1], num, logarithmic); break;
            case VT_REAL:
                store_spaced<XTDouble>(L, result, &args[0], &args[1], num, logarithmic);
                break;
            case VT_INT64:
                store_spaced<XTInt64>(L, result, &args[0], &args[1], num, logarithmic);
                break;
            default: return 0;
        }
        return 1;
    });
}

}  // namespace

int xlinspace(VYX_State* L, TObject* args, int argc, TObject* result) {
    return spaced(L, args, argc, result, false);
}

int xlogspace(VYX_State* L, TObject* args, int argc, TObject* result) {
    return spaced(L, args, argc, result, true);
}

}  // namespace vyx::array
