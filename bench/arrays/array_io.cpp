/*
 * Builds plug-in arrays from recipes and reads results back as doubles or as a weighted checksum.
 * On the way in, make_flat supplies a one-dimensional array, make_array overwrites its cells one
 * by one and reshapes last. On the way out, the shape is fetched first, its dimensions are
 * multiplied into an element count, and IndexArgs turns each flat position into the index list
 * that the subscript operator takes. A refusal by the plug-in travels up as nullopt, with a reason
 * in the functions that take a string for it.
 */
#include "array_io.h"

#include <cmath>

namespace vyx::array::bench {

namespace {

// Index list of up to 8 inline items, as the host passes it for a[i, j, ...].
struct IndexBuffer {
    // Holds the number of indices shifted left by one: three indices are stored as 6.
    uint64_t size_word = 0;
    IndexItem items[8] = {};
};

// Owns the index values and the list pointing at them, so the pointer from set() is good while
// this object lives and until the next set() overwrites it. A copy would point into the source's
// values, hence the deleted copy operations. The rank must not exceed 8.
class IndexArgs {
public:
    explicit IndexArgs(VYX_State* L) : L_(L) {
        // Starting as nil lets the destructor release all eight slots, including those set() did
        // not fill.
        for (auto& v : values_) vyx_init_nil(&v);
    }
    ~IndexArgs() {
        for (auto& v : values_) VYX_FreeObjectContent(L_, &v);
    }
    IndexArgs(const IndexArgs&) = delete;
    IndexArgs& operator=(const IndexArgs&) = delete;

    // Sets the indices of the flat position in `shape` (a 0-d array takes one index 0).
    TObject* set(const std::vector<int64_t>& shape, int64_t flat) {
        const size_t rank = shape.empty() ? 1 : shape.size();
        // Works from the last dimension back, which is row-major order: shape {2, 3} with flat 5
        // gives 5 % 3 = 2, leaves 1, then 1 % 2 = 1, so the indices are [1, 2].
        for (size_t d = rank; d-- > 0;) {
            int64_t index = 0;
            if (!shape.empty()) {
                index = flat % shape[d];
                flat /= shape[d];
            }
            VYX_SetInt(L_, &values_[d], static_cast<int32_t>(index));
            list_.items[d].value = &values_[d];
        }
        list_.size_word = static_cast<uint64_t>(rank) << 1;
        return reinterpret_cast<TObject*>(&list_);
    }

private:
    VYX_State* L_;
    IndexBuffer list_;
    TObject values_[8];
};

// Only the length and element type of the result matter, since make_array overwrites the contents.
// n must fit in int32_t.
std::optional<Value> make_flat(PluginSession& s, const Recipe& r, int64_t n) {
    VYX_State* L = s.state();
    Value out(L);
    int rc = 0;
    const auto count = static_cast<int32_t>(n);
    switch (r.elem) {
        case Elem::Double: {
            Value d = int_value(L, count);
            rc = s.call("xzeros", {d.get()}, out);
            break;
        }
        case Elem::Int: {
            // Five elements are requested as 0, 4 and 5, so neighbouring points lie exactly 1
            // apart. A count of 0 keeps the upper bound at 0 instead of -1.
            Value a = int_value(L, 0), b = int_value(L, count > 0 ? count - 1 : 0),
                  c = int_value(L, count);
            rc = s.call("xlinspace", {a.get(), b.get(), c.get()}, out);
            break;
        }
        case Elem::Int64: {
            Value a = int64_value(L, 0), b = int64_value(L, count > 0 ? count - 1 : 0),
                  c = int_value(L, count);
            rc = s.call("xlinspace", {a.get(), b.get(), c.get()}, out);
            break;
        }
    }
    if (rc == 0 || out.type() != VT_OBJECT) return std::nullopt;
    return out;
}

}  // namespace

Checksum checksum_sampled(int64_t count, const std::function<double(int64_t)>& value,
                          bool absolute) {
    Checksum c;
    c.count = count;
    const int64_t m = std::min<int64_t>(c.count, kChecksumSamples);
    for (int64_t k = 0; k < m; ++k) {
        // With 2500 values m is 1000, and k = 1, 2, 3 sample positions 2, 5, 7. Up to 1000 values,
        // each position is sampled once. A count of 0 skips the loop, so m is not zero here.
        double v = value(k * c.count / m);
        if (absolute) v = std::fabs(v);
        // Weights cycle from 1 to 7, so two unequal samples that trade places usually change the
        // sum, which a plain sum would miss.
        const double w = 1.0 + static_cast<double>(k % 7);
        c.sum += w * v;
        c.scale += std::fabs(w * v);
    }
    return c;
}

Checksum checksum_of(const std::vector<double>& flat, bool absolute) {
    return checksum_sampled(static_cast<int64_t>(flat.size()),
                            [&](int64_t p) { return flat[static_cast<size_t>(p)]; }, absolute);
}

std::optional<Value> make_array(PluginSession& s, const Recipe& r, std::string& why) {
    VYX_State* L = s.state();
    const int64_t n = r.count();
    auto array = make_flat(s, r, n);
    if (!array) {
        why = r.elem == Elem::Double ? "xzeros n/a" : "xlinspace n/a";
        return std::nullopt;
    }
    IndexArgs index(L);
    const std::vector<int64_t> flat_shape{n};
    Value cell(L);
    for (int64_t i = 0; i < n; ++i) {
        const double v = recipe_value(r, i);
        switch (r.elem) {
            case Elem::Double: VYX_SetReal(L, cell.get(), v); break;
            case Elem::Int: VYX_SetInt(L, cell.get(), static_cast<int32_t>(v)); break;
            case Elem::Int64: VYX_SetInt64(L, cell.get(), static_cast<int64_t>(v)); break;
        }
        if (!s.op(OP_SUBSCRIPT_SET, array->get(), index.set(flat_shape, i), cell.get())) {
            why = "subscript set n/a";
            return std::nullopt;
        }
    }
    // The reshape reply is ignored and `array` itself is returned, so the member is relied on to
    // change the array in place.
    if (r.shape.size() != 1) {
        std::vector<Value> dims;
        std::vector<TObject*> args;
        // args keeps pointers obtained from these elements, and a reallocation during push_back
        // would move them.
        dims.reserve(r.shape.size());
        for (int64_t d : r.shape) {
            dims.push_back(int_value(L, static_cast<int32_t>(d)));
            args.push_back(dims.back().get());
        }
        Value ignored(L);
        if (!s.member(array->get(), "reshape", args, ignored)) {
            why = "reshape n/a";
            return std::nullopt;
        }
    }
    return array;
}

std::optional<std::vector<int64_t>> array_shape(PluginSession& s, TObject* array) {
    Value table(s.state());
    if (!s.member(array, "shape", {}, table) || table.type() != VT_TABLE) return std::nullopt;
    Hash* h = static_cast<Hash*>(vyx_payload_ptr(table.get()));
    std::vector<int64_t> shape;
    // Reads from key 0 until a slot is missing or not a number. An empty table gives an empty
    // shape, which the callers count as one element.
    for (int32_t k = 0;; ++k) {
        TObject* cell = VYX_HashGetInt(h, k);
        if (!cell || !VYX_NumberCheck(cell)) break;
        shape.push_back(VYX_AsInt64(cell));
    }
    return shape;
}

std::optional<double> array_element(PluginSession& s, TObject* array,
                                    const std::vector<int64_t>& shape, int64_t flat) {
    IndexArgs index(s.state());
    Value out(s.state());
    if (!s.op(OP_SUBSCRIPT_GET, array, index.set(shape, flat), out.get())) return std::nullopt;
    if (!VYX_NumberCheck(out.get())) return std::nullopt;
    return VYX_AsDouble(out.get());
}

std::optional<Checksum> result_checksum(PluginSession& s, TObject* v, bool absolute,
                                        std::string& why) {
    if (VYX_NumberCheck(v)) return checksum_of({VYX_AsDouble(v)}, absolute);
    if (vyx_type(v) != VT_OBJECT) {
        why = "result is not an array";
        return std::nullopt;
    }
    auto shape = array_shape(s, v);
    if (!shape) {
        why = "shape member n/a";
        return std::nullopt;
    }
    int64_t count = 1;
    for (int64_t d : *shape) count *= d;
    // The sampling callback cannot stop the loop, so the first failed read clears this flag, later
    // positions skip the plug-in, and the checksum with its zeros is discarded below.
    bool readable = true;
    Checksum c = checksum_sampled(
        count,
        [&](int64_t p) {
            auto e = readable ? array_element(s, v, *shape, p) : std::nullopt;
            if (!e) readable = false;
            return e.value_or(0.0);
        },
        absolute);
    if (!readable) {
        why = "subscript get n/a";
        return std::nullopt;
    }
    return c;
}

std::optional<std::vector<double>> array_values(PluginSession& s, TObject* v,
                                                std::vector<int64_t>& shape) {
    auto sh = array_shape(s, v);
    if (!sh) return std::nullopt;
    shape = *sh;
    int64_t count = 1;
    for (int64_t d : shape) count *= d;
    std::vector<double> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        auto e = array_element(s, v, shape, i);
        if (!e) return std::nullopt;
        out[static_cast<size_t>(i)] = *e;
    }
    return out;
}

}  // namespace vyx::array::bench
