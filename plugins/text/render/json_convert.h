// Conversion between host values and JSON documents. A host table has an array part (keys from
// 0, gaps as null) and an object part (string keys); a table with both becomes an object with the
// members "__kqarray0" (array part) and "__kqarray1" (object part). Host text is the multibyte
// code page, JSON text UTF-8.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "vyx/abi.h"

namespace vyx::text {

nlohmann::json value_to_json(const TObject* v);
// Sets object[name] from v; a table with both parts sets name + "__kqarray0" and name +
// "__kqarray1", an empty table sets nothing.
void json_set_member(nlohmann::json& object, const std::string& name, const TObject* v);
void table_to_json(nlohmann::json& array_part, nlohmann::json& object_part, const Hash* table);
// Writes the JSON value into target (integers keep their low 32 bits).
void json_to_value(VYX_State* L, const nlohmann::json& j, TObject* target);

// Deep copy of v under the string key; false when any of them is null or no table results.
bool table_set_copy(VYX_State* L, Hash* table, const char* key, const TObject* v);
bool table_set_copy(VYX_State* L, TObject* target, const char* key, const TObject* v);

}  // namespace vyx::text
