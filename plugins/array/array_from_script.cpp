// xarray: the general array constructor.
//
//   xarray(@int(2, 3))                 2 x 3 int zeros; the dimensions are full expressions
//   xarray(@double, @[[1, 2], [3, 4]]) from an array literal written in the call
//   xarray(@int64, t)                  from a host table of numbers and nested tables
//
// With data the shape is the element count of the lists or tables at each depth, which must all
// agree: ragged data is a script error.
#include <algorithm>

#include "array_readers.h"
#include "element_type_names.h"
#include "result_builders.h"
#include "script_args.h"
#include "script_functions.h"
#include "value/arg_info.h"
#include "value/boundary.h"
#include "value/expr_evaluator.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

[[noreturn]] void throw_no_float_arrays() {
    throw std::invalid_argument("xarray: there are no float arrays; use double");
}

// Wraps the staged elements: `values` keeps them, `data` is the array made from them.
template <class Tag>
void store_from_elements(VYX_State* L, TObject* result,
                         std::vector<typename ElementTraits<Tag>::buffer_type>&& elements,
                         const std::vector<std::int64_t>& dims) {
    using T = element_t<Tag>;
    const Shape shape = shape_or_throw(dims, sizeof(T));
    std::size_t count = 1;
    for (auto d : shape) count *= d;
    elements.resize(count);
    auto holder = new_array_holder<Tag>();
    holder->values = std::move(elements);
    auto array = std::make_shared<xt::xarray<T>>(xt::xarray<T>::from_shape(shape));
    std::copy(holder->values.begin(), holder->values.end(), array->data());
    holder->data = std::move(array);
    store_array_value<Tag>(L, result, std::move(holder));
}

template <class Tag>
int array_from_shape(VYX_State* L, const std::vector<std::int64_t>& dims, TObject* result) {
    std::vector<typename ElementTraits<Tag>::buffer_type> zeros;
    store_from_elements<Tag>(L, result, std::move(zeros), dims);
    return 1;
}

template <class Tag>
int array_from_buffer(VYX_State* L, ArrayBuffer<element_t<Tag>>& buffer, TObject* result) {
    const auto& extents = buffer.shape.dims();
    std::vector<std::int64_t> dims(extents.begin(), extents.end());
    store_from_elements<Tag>(L, result, std::move(buffer.elements), dims);
    return 1;
}

template <class Tag>
int array_from_data(VYX_State* L, const TObject* data, TObject* result) {
    ArrayBuffer<element_t<Tag>> buffer;
    if (vyx_type(data) == VT_EXPR) {
        if (!literal_to_buffer(L, data, buffer)) return 0;
    } else {
        table_to_buffer(L, static_cast<Hash*>(vyx_payload_ptr(data)), buffer);
    }
    return array_from_buffer<Tag>(L, buffer, result);
}

// Calls fn.template operator()<Tag>() for the element type named by code; 0 for unknown codes.
template <class Fn>
int with_element_type(int code, Fn&& fn) {
    switch (code) {
        case kCodeBool: return fn(XTBool{});
        case kCodeInt: return fn(XTInt{});
        case kCodeInt64: return fn(XTInt64{});
        case kCodeDouble: return fn(XTDouble{});
        case kCodeFloat: throw_no_float_arrays();
        default: return 0;
    }
}

int shape_only(VYX_State* L, const vyx::ArgInfo& info, std::optional<int> code,
               TObject* result) {
    std::vector<std::int64_t> dims;
    {
        vyx::ExprEvaluator evaluator(L, info.base);
        vyx::evaluate_arguments(evaluator, info.value_ref);
        if (evaluator.values.size() == 0) return 0;
        for (const vyx::TypedValue& v : evaluator.values) {
            if (v.index() != vyx::kTypedInt32) return 0;
            dims.push_back(std::get<std::int32_t>(v));
        }
    }
    if (!code) return 0;
    return with_element_type(*code, [&](auto tag) {
        return array_from_shape<decltype(tag)>(L, dims, result);
    });
}

}  // namespace

int xarray(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        auto info = vyx::arginfo_from_value(L, &args[0]);
        if (!info) return 0;
        const std::optional<int> code = element_type_code(info->name);
        if (argc == 1) return shape_only(L, *info, code, result);
        // With data the dimensions of the type expression are not read.
        const int data_type = vyx_type(&args[1]);
        if (!code || (data_type != VT_EXPR && data_type != VT_TABLE)) return 0;
        return with_element_type(*code, [&](auto tag) {
            return array_from_data<decltype(tag)>(L, &args[1], result);
        });
    });
}

}  // namespace vyx::array
