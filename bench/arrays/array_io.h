// Moving data into and out of plug-in arrays, outside every timed region.
//
// Arrays are made by the plug-in's own constructors (xzeros for double, xlinspace with int or
// int64 bounds for the integer types), filled element by element through the subscript-set
// operator, reshaped with the "reshape" member, and read back through the subscript-get operator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_recipe.h"
#include "plugin_session.h"

namespace vyx::array::bench {

// A weighted sample of an array: sum of w_k * v(p_k) over m = min(count, 1000) evenly spaced flat
// positions p_k = k * count / m, with w_k = 1 + k mod 7; `scale` sums |w_k * v(p_k)| and sets
// the tolerance of comparisons. numpy_bench.py computes the same.
struct Checksum {
    double sum = 0.0;
    double scale = 0.0;
    int64_t count = 0;
};

inline constexpr int64_t kChecksumSamples = 1000;

// Weighted sample of `count` values where value(p) answers the value at flat position p; only
// the sampled positions are asked for.
Checksum checksum_sampled(int64_t count, const std::function<double(int64_t)>& value,
                          bool absolute = false);

// Weighted sample of a flat value sequence (the reference side of the self-check).
Checksum checksum_of(const std::vector<double>& flat, bool absolute = false);

// Builds the recipe's array in the plug-in; nullopt (with a reason) when the plug-in cannot yet.
std::optional<Value> make_array(PluginSession& s, const Recipe& r, std::string& why);

// Shape of an array value through its "shape" member; nullopt when refused.
std::optional<std::vector<int64_t>> array_shape(PluginSession& s, TObject* array);

// Element at a row-major flat position; nullopt when the plug-in refuses to read it.
std::optional<double> array_element(PluginSession& s, TObject* array,
                                    const std::vector<int64_t>& shape, int64_t flat);

// Checksum of a result: an array (sampled), or a number (one value). `absolute` sums |v|.
std::optional<Checksum> result_checksum(PluginSession& s, TObject* v, bool absolute,
                                        std::string& why);

// Reads a whole array (for the self-check of linear algebra results).
std::optional<std::vector<double>> array_values(PluginSession& s, TObject* v,
                                                std::vector<int64_t>& shape);

}  // namespace vyx::array::bench
