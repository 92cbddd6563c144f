/*
 * Each write takes two steps: a key lookup in the host table yields a slot, then a setter fills
 * it. Appends take their slot from table_append_slot, which picks the key from a running counter.
 * Reads pass the looked-up value to value_to_optional_string.
 */
#include "value/table_writers.h"

#include <utility>

#include "value/typed_value.h"
#include "value/value_ops.h"

namespace vyx {

void TableRef::table_set_int(int32_t key, int32_t v) {
    VYX_SetInt(ctx, VYX_HashSetInt(ctx, table, key), v);
}

void TableRef::table_set_payload_text(const char* text) {
    VYX_SetString(ctx, VYX_HashSetInt(ctx, table, 1), text ? text : "");
}

TObject* TableRef::table_set_payload_any(AnyBox* object) {
    return VYX_SetTypeAny(ctx, VYX_HashSetInt(ctx, table, 1), object);
}

void TableRef::table_set_string(int32_t key, std::string s) {
    value_set_std_string(ctx, VYX_HashSetInt(ctx, table, key), std::move(s));
}

void TableRef::table_set_named_string(const char* name, std::string s) {
    value_set_std_string(ctx, VYX_HashSetSZString(ctx, table, name), std::move(s));
}

std::optional<std::string> TableRef::table_get_string(const char* name) const {
    return value_to_optional_string(VYX_HashGetSZString(ctx, table, name));
}

TObject* TableAppender::table_append_slot() {
    TObject* slot = VYX_HashSetInt(ctx, table, static_cast<int32_t>(next_index));
    // The counter moves on before the caller fills the slot, so the next call takes a new key even
    // if this slot stays unfilled.
    ++next_index;
    return slot;
}

void TableAppender::table_append_int(int32_t v) { VYX_SetInt(ctx, table_append_slot(), v); }

void TableAppender::table_append_string(std::string s) {
    value_set_std_string(ctx, table_append_slot(), std::move(s));
}

}  // namespace vyx
