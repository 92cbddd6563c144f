// How templates see host values, without copying them: atoms (integers, reals, strings) print
// and test for truth, objects (tables with string keys, host objects, the name map of a render's
// data) answer member lookups, lists (tables without string keys) iterate over their supported
// elements. Values found inside tables and objects are handed to a callback, since a host
// object's member lives only while it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vyx/abi.h"

namespace vyx::text {

struct TemplateNameMap;

struct TemplateData {
    enum class Kind { int32, int64, real, string, table_object, table_list, host_object, name_map };
    Kind kind = Kind::int32;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;
    Hash* table = nullptr;
    AnyBox* box = nullptr;
    VYX_State* state = nullptr;  // the rendering state
    const TemplateNameMap* map = nullptr;

    bool is_atom() const { return kind == Kind::int32 || kind == Kind::int64 || kind == Kind::real || kind == Kind::string; }
    bool is_list() const { return kind == Kind::table_list; }
    bool is_object() const { return !is_atom() && !is_list(); }
};

struct TemplateNameMap {
    std::unordered_map<std::string, TemplateData> members;
};

// Receives a found value, or null for an absent one.
using DataHandler = std::function<void(const TemplateData*)>;

// The root rule: types 0, 1, 2, 5, 16 and 20 as themselves, everything else as the int32 0.
TemplateData to_template_value(VYX_State* L, const TObject* v);
// The name map of a data table's string-keyed entries (function values left out).
void build_name_map(VYX_State* L, const Hash* table, TemplateNameMap& map);

// The nested rule: the same six types; anything else (nil included) is absent.
void visit_template_value(VYX_State* L, const TObject* v, const DataHandler& handler);

// Member of an object (absent for atoms and lists).
void template_member(const TemplateData& object, const std::string& name, const DataHandler& handler);
// Each supported element of a list, in the table walk's order.
void template_list_iterate(const TemplateData& list, const DataHandler& handler);

bool template_truth(const TemplateData& d);

// Print text of an atom (empty for the other kinds), with an optional format spec; a spec that
// the formatting rejects throws fmt::format_error.
std::string template_print(const TemplateData& d, std::string_view spec);

}  // namespace vyx::text
