// Small routines over the host tables that payload records are made of: copies into tables,
// in-place scalar assignment, fields of row tables, look-ups, and a table's integer entries as
// an array of values. A routine taking a state works in that state.
#pragma once

#include <cstdint>

#include "vyx/host.h"

namespace vyx::remote {

// table[key] = a copy of value (deep when asked). False when table, key or value is null.
bool table_put_copy(VYX_State* L, Hash* table, const char* key, const TObject* value, bool deep);
// The same after forcing the host value to a table.
bool value_put_copy(VYX_State* L, TObject* host_value, const char* key, const TObject* value, bool deep);

// Turns a value into an int32 or a real in place. A scalar or nil is overwritten directly; any
// other value has its content released first (only when a state is given).
void value_assign_int(VYX_State* L, TObject* v, int32_t i);
void value_assign_real(VYX_State* L, TObject* v, double d);
void value_set_text(VYX_State* L, TObject* v, const char* text);
void value_release(VYX_State* L, TObject* v);

// The slot of table[row][key] (null when absent). False when table or key is null or
// table[row] is not a table.
bool row_field_get(VYX_State* L, Hash* table, int32_t row, const char* key, TObject** out);
bool row_field_get(VYX_State* L, const TObject* table_value, int32_t row, const char* key, TObject** out);
// table[row] forced to a table, then table[row][key] = a deep copy of value. False when an
// argument is null.
bool row_field_put(VYX_State* L, Hash* table, int32_t row, const char* key, const TObject* value);
bool row_field_put(VYX_State* L, TObject* table_value, int32_t row, const char* key, const TObject* value);

// The slot of table[key] (null when absent). False when table or key is null; the value form
// requires a table value.
bool table_lookup(VYX_State* L, Hash* table, const char* key, TObject** out);
bool table_lookup(VYX_State* L, const TObject* table_value, const char* key, TObject** out);

// For a table with at least one integer key: n = its largest integer key + 1 values (a
// VYX_NewObjects array), element i a deep copy of entry i (nil where there is none). Otherwise
// (or beyond kMaxTableValues) the outputs stay null and 0. Release with VYX_FreeObjs.
inline constexpr int32_t kMaxTableValues = 1 << 20;
void table_to_values(VYX_State* L, const TObject* value, TObject** out_values, int32_t* out_count);

// A process-wide byte that records may be marked with; set answers the previous value.
uint8_t record_flag_set(uint8_t value);
uint8_t record_flag_get();

}  // namespace vyx::remote
