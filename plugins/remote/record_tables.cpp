/*
 * Copies values into host tables, overwrites values in place and looks up slots by key or by row
 * and key. The writing routines force their targets to tables, while the look-ups hand out the
 * slot pointer itself, so it is tied to the table it came from. Overloads that take a value find
 * or force its table and pass on to the Hash form, where the null checks are. The flag byte at the
 * end is separate from the tables and shared by all threads.
 */
#include "record_tables.h"

#include <atomic>

#include "host_values.h"

namespace vyx::remote {

namespace {

// Types whose record holds no content of its own: int32, real, nil, 18 and int64.
bool plain_scalar(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT:
    case VT_REAL:
    case VT_NIL:
    case 18:
    case VT_INT64: return true;
    default: return false;
    }
}

void prepare_for_scalar(VYX_State* L, TObject* v) {
    // The content has to go before the value is reset to nil, because afterwards nothing refers to
    // it any more.
    if (!plain_scalar(v) && L) VYX_FreeObjectContent(L, v);
    vyx_init_nil(v);
}

std::atomic<uint8_t> g_record_flag{0};

}  // namespace

bool table_put_copy(VYX_State* L, Hash* table, const char* key, const TObject* value, bool deep) {
    if (!table || !key || !value) return false;
    VYX_DupObject(L, VYX_HashSetSZString(L, table, key), value, deep ? 1 : 0);
    return true;
}

bool value_put_copy(VYX_State* L, TObject* host_value, const char* key, const TObject* value, bool deep) {
    if (!host_value) return false;
    // The table is forced before key and value are checked, so a false answer for a null key still
    // comes after host_value was converted.
    Hash* t = VYX_ForceTable(L, host_value, 4);
    if (!t) return false;
    return table_put_copy(L, t, key, value, deep);
}

void value_assign_int(VYX_State* L, TObject* v, int32_t i) {
    if (!v) return;
    prepare_for_scalar(L, v);
    v->type = VT_INT;
    vyx_set_payload_int(v, i);
}

void value_assign_real(VYX_State* L, TObject* v, double d) {
    if (!v) return;
    prepare_for_scalar(L, v);
    v->type = VT_REAL;
    vyx_set_payload_real(v, d);
}

void value_set_text(VYX_State* L, TObject* v, const char* text) { VYX_SetString(L, v, text); }

void value_release(VYX_State* L, TObject* v) { VYX_FreeObj(L, v); }

bool row_field_get(VYX_State* L, Hash* table, int32_t row, const char* key, TObject** out) {
    if (!table || !key) return false;
    Hash* r = table_of(VYX_HashGetInt(table, row));
    // False means there is no such row, and out is not written; true with a null out means the row
    // exists but lacks the field.
    if (!r) return false;
    TObject* v = VYX_HashGetSZString(L, r, key);
    if (out) *out = (v && vyx_type(v) != VT_NIL) ? v : nullptr;
    return true;
}

bool row_field_get(VYX_State* L, const TObject* table_value, int32_t row, const char* key, TObject** out) {
    Hash* t = table_of(table_value);
    return t && row_field_get(L, t, row, key, out);
}

bool row_field_put(VYX_State* L, Hash* table, int32_t row, const char* key, const TObject* value) {
    if (!table || !key || !value) return false;
    Hash* r = VYX_ForceTable(L, VYX_HashSetInt(L, table, row), 4);
    return table_put_copy(L, r, key, value, true);
}

bool row_field_put(VYX_State* L, TObject* table_value, int32_t row, const char* key, const TObject* value) {
    if (!table_value) return false;
    return row_field_put(L, VYX_ForceTable(L, table_value, 4), row, key, value);
}

bool table_lookup(VYX_State* L, Hash* table, const char* key, TObject** out) {
    if (!table || !key) return false;
    TObject* v = VYX_HashGetSZString(L, table, key);
    if (out) *out = (v && vyx_type(v) != VT_NIL) ? v : nullptr;
    return true;
}

bool table_lookup(VYX_State* L, const TObject* table_value, const char* key, TObject** out) {
    Hash* t = table_of(table_value);
    return t && table_lookup(L, t, key, out);
}

void table_to_values(VYX_State* L, const TObject* value, TObject** out_values, int32_t* out_count) {
    // Clearing the outputs before any check gives every early return the same empty result.
    if (out_values) *out_values = nullptr;
    if (out_count) *out_count = 0;
    Hash* t = table_of(value);
    if (!t || !out_values || !out_count) return;
    int32_t low = 0, high = -1;
    // Testing high against the limit first also keeps high + 1 from overflowing.
    if (VYX_HashGetIntIndex(t, &low, &high, -1) <= 0 || high < 0 || high >= kMaxTableValues) return;
    const int32_t n = high + 1;
    TObject* values = VYX_NewObjects(n);
    if (!values) return;
    for (int32_t i = 0; i < n; ++i) {
        const TObject* entry = VYX_HashGetInt(t, i);
        // With keys 0 and 3, n is 4 and elements 1 and 2 stay as VYX_NewObjects made them.
        if (entry) VYX_DupObject(L, &values[i], entry, 1);
    }
    *out_values = values;
    *out_count = n;
}

// The exchange is one atomic step, so concurrent setters each get the value they replaced.
uint8_t record_flag_set(uint8_t value) { return g_record_flag.exchange(value); }
uint8_t record_flag_get() { return g_record_flag.load(); }

}  // namespace vyx::remote
