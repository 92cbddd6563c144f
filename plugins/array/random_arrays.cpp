// Random arrays: xrand, xrandn, xrandint, xchoice, xshuffle and xpermutation. All draws come from the one process-wide engine (mt19937, default seed 5489, never
// reseeded), so every fresh process draws the same sequence. A mutex keeps concurrent script
// threads from corrupting the engine; it does not change the sequence a single thread sees.
#include <mutex>

#include <xtensor/xmanipulation.hpp>
#include <xtensor/xrandom.hpp>

#include "result_builders.h"
#include "script_args.h"
#include "script_functions.h"
#include "value/boundary.h"

namespace vyx::array {
namespace {

std::mutex& engine_mutex() {
    static std::mutex mutex;
    return mutex;
}

enum class Distribution { uniform, normal };

int random_array(VYX_State* L, TObject* args, int argc, TObject* result, Distribution kind) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        auto dims = read_int_arguments(args, argc);
        if (!dims) return 0;
        const Shape shape = shape_or_throw(*dims, sizeof(double));
        xt::xarray<double> array;
        {
            std::lock_guard<std::mutex> lock(engine_mutex());
            auto& engine = xt::random::get_default_random_engine();
            if (kind == Distribution::uniform) {
                array = xt::random::rand<double>(shape, 0.0, 1.0, engine);
            } else {
                array = xt::random::randn<double>(shape, 0.0, 1.0, engine);
            }
        }
        store_array_value<XTDouble>(L, result, std::move(array));
        return 1;
    });
}

// Shuffles along the first axis (whole sub-arrays for more than one dimension). Arrays with
// fewer than two entries on that axis, and 0-dimensional arrays, have nothing to shuffle.
template <class T>
void shuffle_in_place(xt::xarray<T>& array) {
    if (array.dimension() == 0 || array.shape()[0] < 2) return;
    std::lock_guard<std::mutex> lock(engine_mutex());
    xt::random::shuffle(array, xt::random::get_default_random_engine());
}

// Runs `action` on the holder behind args[0] (double, float, int or int64 array). Answers 0 for
// bad arguments, 1 when the value is an object of another kind (nothing done), else what
// `action` answers.
template <class Action>
int with_array_argument(TObject* args, int argc, Action&& action) {
    if (argc < 1 || !VYX_AnyCheck(&args[0])) return 0;
    AnyBox* box = VYX_GetAny(&args[0]);
    if (auto* a = any_as_array<XTDouble>(box)) return action(*a);
    if (auto* a = any_as_array<XTFloat>(box)) return action(*a);
    if (auto* a = any_as_array<XTInt>(box)) return action(*a);
    if (auto* a = any_as_array<XTInt64>(box)) return action(*a);
    return 1;
}

}  // namespace

int xrand(VYX_State* L, TObject* args, int argc, TObject* result) {
    return random_array(L, args, argc, result, Distribution::uniform);
}

int xrandn(VYX_State* L, TObject* args, int argc, TObject* result) {
    return random_array(L, args, argc, result, Distribution::normal);
}

int xshuffle(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        return with_array_argument(args, argc, [&](auto& holder) -> int {
            shuffle_in_place(*holder.data);
            VYX_SetInt(L, result, 0);
            return 1;
        });
    });
}

int xpermutation(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        return with_array_argument(args, argc, [&](auto& holder) -> int {
            using Holder = std::decay_t<decltype(holder)>;
            using Tag = typename Holder::tag_type;
            xt::xarray<typename Holder::value_type> copy = *holder.data;
            shuffle_in_place(copy);
            store_array_value<Tag>(L, result, std::move(copy));
            return 1;
        });
    });
}

// xrandint(low, high, d0, d1, ...): an int array of the given shape (a single value's
// 0-dimensional array without dimensions) of integers drawn uniformly from [low, high).
int xrandint(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2) return 0;
        auto bounds = read_int_arguments(args, 2);
        auto dims = read_int_arguments(args, argc, 2);
        if (!bounds || !dims) return 0;
        const std::int64_t low = (*bounds)[0], high = (*bounds)[1];
        if (high <= low) throw std::invalid_argument("xrandint: high must be greater than low");
        const Shape shape = shape_or_throw(*dims, sizeof(std::int32_t));
        xt::xarray<std::int32_t> array;
        {
            std::lock_guard<std::mutex> lock(engine_mutex());
            array = xt::random::randint<std::int32_t>(shape, static_cast<std::int32_t>(low),
                                                      static_cast<std::int32_t>(high),
                                                      xt::random::get_default_random_engine());
        }
        store_array_value<XTInt>(L, result, std::move(array));
        return 1;
    });
}

// xchoice(a [, n]): a one-dimensional array of n elements (default 1) drawn with replacement
// from the elements of a, of a's element type.
int xchoice(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        std::int64_t count = 1;
        if (argc >= 2) {
            if (!VYX_NumberCheck(&args[1])) return 0;
            count = VYX_AsInt(&args[1]);
        }
        return with_array_argument(args, argc, [&](auto& holder) -> int {
            using Holder = std::decay_t<decltype(holder)>;
            using Tag = typename Holder::tag_type;
            using T = typename Holder::value_type;
            if (holder.data->size() == 0) {
                throw std::invalid_argument("xchoice: cannot choose from an empty array");
            }
            const Shape shape = shape_or_throw({count}, sizeof(T));
            xt::xarray<T> flat = xt::flatten(*holder.data);
            xt::xarray<T> chosen;
            {
                std::lock_guard<std::mutex> lock(engine_mutex());
                chosen = xt::random::choice(flat, shape[0], true,
                                            xt::random::get_default_random_engine());
            }
            store_array_value<Tag>(L, result, std::move(chosen));
            return 1;
        });
    });
}

}  // namespace vyx::array
