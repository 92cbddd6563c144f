// Members of array values: "dump" (JSON text), "shape" (table of extents) and "reshape" (new
// shape for the same elements, in place). Subscripts do not go through members: the host's
// element-access member names are refused and served by the operator callback instead.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xtensor/xjson.hpp>

#include "array_shape.h"
#include "array_value.h"
#include "object_callbacks.h"
#include "script_args.h"
#include "value/boundary.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

// Largest indent "dump" honours: beyond it the text would only grow without bound.
constexpr int kMaxDumpIndent = 256;

// Builds the JSON tree of the whole array first, then prints it into the result. Without an indent
// argument the -1 gives compact text on one line; a larger request such as 1000 is cut to 256.
template <class Tag>
int member_dump(HolderOf<Tag>& holder, VYX_State* L, TObject** args, int argc,
                TObject* result) {
    nlohmann::json json;
    xt::to_json(json, *holder.data);
    int indent = -1;
    if (argc >= 1 && args && args[0]) indent = std::min(VYX_AsInt(args[0]), kMaxDumpIndent);
    const std::string text = json.dump(indent, ' ', false);
    VYX_SetStringEx(L, result, text.data(), static_cast<std::int32_t>(text.size()));
    return 1;
}

// The table is keyed from 0: a 2 x 3 array gives entry 0 = 2 and entry 1 = 3.
template <class Tag>
int member_shape(HolderOf<Tag>& holder, VYX_State* L, TObject* result) {
    const auto& shape = holder.data->shape();
    const auto n = static_cast<std::int32_t>(shape.size());
    Hash* table = VYX_ForceTable(L, result, n);
    for (std::int32_t i = 0; i < n; ++i) {
        VYX_SetInt64(L, VYX_HashSetInt(L, table, i), static_cast<std::int64_t>(shape[i]));
    }
    return 1;
}

// Takes one argument per new dimension. Everything is checked before the array is touched, so a
// refused argument or count returns 0 and leaves the old shape. On success only the array's shape
// changes; nothing is written to a result.
template <class Tag>
int member_reshape(HolderOf<Tag>& holder, TObject** args, int argc) {
    if (argc <= 0 || !args) return 0;
    std::vector<std::int64_t> dims;
    dims.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        // The range check must precede VYX_AsInt, which yields the dimension as an int.
        if (!args[i] || !VYX_NumberCheck(args[i]) || !reads_as_int32(args[i])) return 0;
        dims.push_back(VYX_AsInt(args[i]));
    }
    // The new shape must hold exactly the present elements: with 2 x 3 = 6, (3, 2) passes and (4,
    // 2) = 8 is refused. The empty optional is tested before it is dereferenced.
    const auto count = checked_element_count(dims, 1);
    if (!count || *count != holder.data->size()) return 0;
    try {
        // A std::runtime_error from xtensor becomes a plain 0; other exceptions pass on to
        // guarded_member.
        holder.data->reshape(Shape(dims.begin(), dims.end()), xt::layout_type::row_major);
    } catch (const std::runtime_error&) {
        return 0;
    }
    return 1;
}

template <class Tag>
int array_member_dispatch(HolderOf<Tag>& holder, VYX_State* L, const char* name,
                          TObject** args, int argc, TObject* result, int /*is_set*/) {
    if (!name) return 0;
    if (std::strcmp(name, "dump") == 0) return member_dump<Tag>(holder, L, args, argc, result);
    if (std::strcmp(name, "shape") == 0) return member_shape<Tag>(holder, L, result);
    if (std::strcmp(name, "reshape") == 0) return member_reshape<Tag>(holder, args, argc);
    // "__get_item", "__set_item" and every other name are not served here.
    return 0;
}

}  // namespace

// Unwraps the script value down to its holder, returning 0 if a link is null. The cast from
// box->data is not checked at run time, so each instantiation must only serve objects made for the
// same Tag.
template <class Tag>
int array_member(VYX_State* L, TObject* self, const char* name, TObject** args, int argc,
                 TObject* result, int is_set) {
    return vyx::guarded_member(L, [&]() -> int {
        if (!self || vyx_type(self) != VT_OBJECT) return 0;
        AnyBox* box = VYX_GetAny(self);
        if (!box || !box->data) return 0;
        auto* object = static_cast<ObjectOf<Tag>*>(box->data);
        if (!object->array || !object->array->data) return 0;
        return array_member_dispatch<Tag>(*object->array, L, name, args, argc, result, is_set);
    });
}

// The template body is visible only here, so a further element type needs its own instantiation to
// link.
template int array_member<XTBool>(VYX_State*, TObject*, const char*, TObject**, int, TObject*,
                                  int);
template int array_member<XTInt>(VYX_State*, TObject*, const char*, TObject**, int, TObject*,
                                 int);
template int array_member<XTInt64>(VYX_State*, TObject*, const char*, TObject**, int, TObject*,
                                   int);
template int array_member<XTDouble>(VYX_State*, TObject*, const char*, TObject**, int, TObject*,
                                    int);

}  // namespace vyx::array
