/*
 * Converts host values to JSON and JSON back to host values. to_json gives the JSON for a value by
 * itself, while set_member stores a value under a name and may split a table over two names; both
 * collect table contents through fill_table, which calls them again for nested values. to_value
 * goes the other way and builds host tables. JSON text is UTF-8 and host text is multibyte, so
 * strings and names are converted where they cross over. Depth counters limit the recursion in
 * both directions.
 */
#include "render/json_convert.h"

#include <cmath>
#include <cstdio>

#include "util/codepage.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

using json = nlohmann::json;

// Deeper nesting (a table that contains itself) converts to null.
constexpr int kMaxDepth = 512;
// Array indexes above this go to the object part under their decimal text, so that one large
// key cannot demand a gigantic array of nulls.
constexpr int64_t kMaxArrayIndex = 1 << 20;

std::string acp_to_utf8(const char* text) { return text && *text ? mbcs_to_utf8(text, 0) : std::string(); }
std::string utf8_to_acp(const std::string& text) { return text.empty() ? std::string() : utf8_string_to_mbcs(text); }

// Two upper-case digits per byte, high half first: bytes 10 and 255 give "0AFF".
std::string bytes_to_hex_text(const unsigned char* p, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
    return out;
}

const char* narrow_chars(const TObject* v) {
    if (vyx_type(v) == VT_STRBLOCK) {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        return block ? block->text : "";
    }
    return VYX_AsString(v);
}

json to_json(const TObject* v, int depth);
void set_member(json& object, const std::string& name, const TObject* v, int depth);

// Sorts a table's entries into an array part for index keys and an object part for names. The
// order list supplies the string block keys, the node list the numeric and plain string keys. A
// nested table is treated differently by key: under an index it becomes a single JSON value, under
// a name set_member may split it.
void fill_table(json& array_part, json& object_part, const Hash* t, int depth) {
    // A part that already has the right type keeps its contents and is added to; one of another
    // type is replaced.
    if (!array_part.is_array()) array_part = json::array();
    if (!object_part.is_object()) object_part = json::object();
    for (int32_t i = 0; i < t->order_count; ++i) {
        const HashNode* node = t->order[i];
        if (!node || vyx_type(&node->key) == VT_NIL) continue;
        set_member(object_part, narrow_chars(&node->key), &node->value, depth);
    }
    for (int32_t i = 0; i < t->node_count; ++i) {
        const HashNode& node = t->nodes[i];
        int64_t index = -1;
        switch (node.key.type) {
        case VT_INT: index = vyx_payload_int(&node.key); break;
        case VT_INT64: index = vyx_payload_int64(&node.key); break;
        case VT_REAL: {
            double k = vyx_payload_real(&node.key);
            // Real keys lose their fraction, so 2.7 lands on index 2, and the later of two entries
            // for an index wins. The bound 9e18 keeps the cast within int64_t. NaN, negative and
            // larger keys are skipped, by the continue here or by the test for a negative index.
            if (std::isfinite(k) && k >= 0 && k < 9e18) index = static_cast<int64_t>(std::trunc(k));
            else if (!(k >= 0)) continue;
            break;
        }
        case VT_STRING: set_member(object_part, VYX_AsString(&node.key), &node.value, depth); continue;
        default: continue;
        }
        if (index < 0) continue;
        // Index 5000000 becomes the member "5000000"; 1048576 is the last one that still goes to
        // the array.
        if (index > kMaxArrayIndex) {
            object_part[std::to_string(index)] = to_json(&node.value, depth + 1);
            continue;
        }
        // Writing past the end makes the JSON array fill the gap with nulls: keys 0 and 3 give
        // four elements, with null at 1 and 2.
        array_part[static_cast<size_t>(index)] = to_json(&node.value, depth + 1);
    }
}

// A table with just one kind of key becomes a plain array or object. With 1 under 0 and 2 under
// "a" it becomes {"__kqarray0":[1],"__kqarray1":{"a":2}}. A table that yields neither part becomes
// null.
json table_value(const Hash* t, int depth) {
    json array_part = json::array(), object_part = json::object();
    fill_table(array_part, object_part, t, depth);
    bool has_array = !array_part.empty(), has_object = !object_part.empty();
    if (has_array && has_object) return json{{"__kqarray0", array_part}, {"__kqarray1", object_part}};
    if (has_array) return array_part;
    if (has_object) return object_part;
    return nullptr;
}

// Turns a matrix into an array of row objects keyed by the column heads: heads "a" and 7 over the
// row 1, 2 give [{"a":1,"7":2}]. Columns with the same head share one member, and the last one
// wins.
json matrix_value(const TObject* v, int depth) {
    json rows = json::array();
    auto* m = static_cast<const MatrixData*>(vyx_payload_ptr(v));
    // No matrix or no cells gives an empty array, not null.
    if (!m || !m->cells) return rows;
    std::vector<std::string> names;
    for (int32_t c = 0; c < m->cols; ++c) {
        const TObject* head = &m->cells[c];
        if (vyx_type(head) == VT_INT) names.push_back(std::to_string(vyx_payload_int(head)));
        else if (vyx_type(head) == VT_STRING) names.emplace_back(VYX_AsString(head));
        else names.emplace_back();
    }
    for (int32_t r = 0; r < m->rows; ++r) {
        json row = json::object();
        for (int32_t c = 0; c < m->cols; ++c) set_member(row, names[c], VYX_Matrix_Get2(nullptr, v, r, c), depth);
        rows.push_back(std::move(row));
    }
    return rows;
}

json to_json(const TObject* v, int depth) {
    // A table under an index key costs two steps of depth, one here and one for its table, while a
    // table under a name costs one. Nesting by index is therefore cut off after about half as many
    // levels.
    if (depth > kMaxDepth) return nullptr;
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    case VT_REAL:
        // A boolean is a real whose length field carries VYX_BOOL_MARK, so the mark has to be
        // tested before the number is returned.
        if (v->length == VYX_BOOL_MARK) return vyx_payload_real(v) != 0;
        return vyx_payload_real(v);
    case VT_STRING:
    case VT_STRBLOCK: return acp_to_utf8(narrow_chars(v));
    case VT_TABLE: {
        auto* t = static_cast<const Hash*>(vyx_payload_ptr(v));
        return t ? table_value(t, depth + 1) : json(nullptr);
    }
    case VT_NIL: return nullptr;
    case VT_BINARY: {
        int32_t n = v->length;
        auto* p = static_cast<const unsigned char*>(vyx_payload_ptr(v));
        // A null payload or a length below 1 gives an empty string.
        return bytes_to_hex_text(p, p && n > 0 ? static_cast<size_t>(n) : 0);
    }
    case VT_OBJECT: {
        auto* box = static_cast<const AnyBox*>(vyx_payload_ptr(v));
        const char* name = box && box->manager && box->manager->type_name ? box->manager->type_name : "";
        return "<object:" + acp_to_utf8(name) + ">";
    }
    case VT_MATRIX: return matrix_value(v, depth + 1);
    case VT_INT64: return VYX_AsInt64(v);
    case VT_WSTRING: {
        int32_t n = VYX_WStringLen(v);
        return wide_to_utf8(VYX_AsWString(v), n > 0 ? n : 0);
    }
    case VT_CLOSURE: return "<closure>";
    // The host keeps no name record behind a function pointer value.
    case VT_FUNCPTR: return "<funcptr:>";
    default:
        std::fprintf(stderr, "not impl convert type %d to json\n", vyx_type(v));
        return nullptr;
    }
}

// Stores v in object under the converted name, replacing a member of that name. Tables do not go
// through table_value here: a table with both parts becomes two sibling members instead of a
// nested pair.
void set_member(json& object, const std::string& name, const TObject* v, int depth) {
    std::string key = acp_to_utf8(name.c_str());
    switch (vyx_type(v)) {
    case VT_INT:
    case VT_STRING:
    case VT_STRBLOCK:
    case VT_NIL:
    case VT_BINARY:
    case VT_INT64:
    case VT_WSTRING: object[key] = to_json(v, depth + 1); return;
    case VT_REAL: object[key] = vyx_payload_real(v); return;
    case VT_TABLE: {
        auto* t = static_cast<const Hash*>(vyx_payload_ptr(v));
        // A missing or too deeply nested table adds no member, where to_json would give null.
        if (!t || depth > kMaxDepth) return;
        json array_part = json::array(), object_part = json::object();
        fill_table(array_part, object_part, t, depth + 1);
        if (!array_part.empty() && !object_part.empty()) {
            // For the name "x" and a table with 1 under 0 and 2 under "a", the members are
            // "x__kqarray0":[1] and "x__kqarray1":{"a":2}. A table with one part keeps the plain
            // name, and an empty one adds nothing.
            object[key + "__kqarray0"] = std::move(array_part);
            object[key + "__kqarray1"] = std::move(object_part);
        } else if (!array_part.empty()) {
            object[key] = std::move(array_part);
        } else if (!object_part.empty()) {
            object[key] = std::move(object_part);
        }
        return;
    }
    default: std::fprintf(stderr, "*not impl %d\n", vyx_type(v)); return;
    }
}

// Writes j into target, which must already be a valid value because the null case frees its
// content first. Beyond the depth limit target is left as it was.
void to_value(VYX_State* L, const json& j, TObject* target, int depth) {
    if (depth > kMaxDepth) return;
    switch (j.type()) {
    case json::value_t::null:
        VYX_FreeObjectContent(L, target);
        VYX_SetNil(L, target);
        return;
    case json::value_t::object: {
        // The element count is passed on for the new table but capped at 1048576, which also keeps
        // the cast to 32 bits in range.
        Hash* t = VYX_ForceTable(L, target, static_cast<int32_t>(std::min<size_t>(j.size(), 1 << 20)));
        if (!t) return;
        for (const auto& [name, value] : j.items()) {
            TObject temporary;
            // Has to be nil before to_value sees it, since a JSON null frees the old content and a
            // too deep value leaves it untouched.
            vyx_init_nil(&temporary);
            to_value(L, value, &temporary, depth + 1);
            TObject* slot = VYX_HashSetSZString(L, t, utf8_to_acp(name).c_str());
            if (slot) VYX_DupObject(L, slot, &temporary, 1);
            // Runs whether or not a slot was obtained, so a member that could not be stored does
            // not keep its content.
            VYX_FreeObjectContent(L, &temporary);
        }
        return;
    }
    case json::value_t::array: {
        Hash* t = VYX_ForceTable(L, target, static_cast<int32_t>(std::min<size_t>(j.size(), 1 << 20)));
        if (!t) return;
        int32_t i = 0;
        for (const json& value : j) {
            TObject* slot = VYX_HashSetInt(L, t, i++);
            // Elements are built directly in their slot, without the temporary that object members
            // use.
            if (slot) to_value(L, value, slot, depth + 1);
            // Stops before i++ could overflow.
            if (i == INT32_MAX) break;
        }
        return;
    }
    case json::value_t::string: VYX_SetString(L, target, utf8_to_acp(j.get_ref<const std::string&>()).c_str()); return;
    case json::value_t::number_float: VYX_SetReal(L, target, j.get<double>()); return;
    case json::value_t::boolean: VYX_SetInt(L, target, j.get<bool>() ? 1 : 0); return;
    case json::value_t::number_integer:
        // Keeps the low 32 bits: 4294967297 becomes 1 and 3000000000 becomes -1294967296. The step
        // through uint32_t makes the cut explicit.
        VYX_SetInt(L, target, static_cast<int32_t>(static_cast<uint32_t>(j.get<int64_t>())));
        return;
    case json::value_t::number_unsigned:
        // The JSON parser stores non-negative integers as unsigned, so parsed numbers such as 5
        // arrive here and negative ones in the case above.
        VYX_SetInt(L, target, static_cast<int32_t>(static_cast<uint32_t>(j.get<uint64_t>())));
        return;
    default: return;
    }
}

}  // namespace

json value_to_json(const TObject* v) { return to_json(v, 0); }

void json_set_member(json& object, const std::string& name, const TObject* v) { set_member(object, name, v, 0); }

void table_to_json(json& array_part, json& object_part, const Hash* table) {
    // With a null table both parts stay exactly as the caller passed them.
    if (table) fill_table(array_part, object_part, table, 0);
}

void json_to_value(VYX_State* L, const json& j, TObject* target) {
    if (target) to_value(L, j, target, 0);
}

// Stores v under key, which is passed on without conversion and so must already be host text.
// Returns false for a null argument or when no slot is obtained.
bool table_set_copy(VYX_State* L, Hash* table, const char* key, const TObject* v) {
    if (!table || !key || !v) return false;
    TObject* slot = VYX_HashSetSZString(L, table, key);
    if (!slot) return false;
    VYX_DupObject(L, slot, v, 1);
    return true;
}

bool table_set_copy(VYX_State* L, TObject* target, const char* key, const TObject* v) {
    if (!target) return false;
    // Runs before key and v are checked, so a call that returns false may already have changed
    // target.
    Hash* t = VYX_ForceTable(L, target, 4);
    if (!t) return false;
    return table_set_copy(L, t, key, v);
}

}  // namespace vyx::text
