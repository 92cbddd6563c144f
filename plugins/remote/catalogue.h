// Catalogue records: lists of rows (row tables under the keys 0, 1, 2...) describing functions,
// named items and captions, built and read in the calling thread's host state.
#pragma once

#include <cstdint>
#include <string_view>

#include "vyx/host.h"

namespace vyx::remote {

// A new host value forced to a table; the caller releases it with VYX_FreeObj.
TObject* new_record_table();

// The number of entries with an int32 key and a table value, with their smallest and largest key
// (int32 maximum and minimum when there is none).
int32_t row_key_bounds(Hash* table, int32_t& smallest, int32_t& largest);
// False for a value that is no table (count untouched). Otherwise true when no row is there, or
// when the rows run from key 0 without a gap.
bool row_list_check(const TObject* value, int32_t& count);

// Row writers: with a null value nothing is written; otherwise the value and its entry row are
// forced to tables and the row's keys written in order.
void function_row_put(TObject* value, int32_t row, int32_t id, std::string_view name, std::string_view comment,
                      std::string_view info, int32_t datatype, int32_t basictype);
void id_name_row_put(TObject* value, int32_t row, std::string_view id, std::string_view name);
void id_name_act_row_put(TObject* value, int32_t row, std::string_view id, std::string_view name, int32_t act);
void id_row_put(TObject* value, int32_t row, std::string_view id);
void caption_row_put(TObject* value, int32_t row, int32_t id, int32_t type, std::string_view caption);

// Row readers: true only when the value and its entry row are tables and every key of the row
// has its type. Texts point into the table and stay valid while it lives.
bool id_name_row_get(const TObject* value, int32_t row, std::string_view& id, std::string_view& name);
bool id_name_act_row_get(const TObject* value, int32_t row, std::string_view& id, std::string_view& name,
                         int32_t& act);
bool id_row_get(const TObject* value, int32_t row, std::string_view& id);
bool caption_row_get(const TObject* value, int32_t row, int32_t& id, int32_t& type, std::string_view& caption);

// "group" = text on a table value; "body" = text when the value is a table.
void record_set_group(TObject* table_value, std::string_view text);
void record_set_body(TObject* value, std::string_view text);

}  // namespace vyx::remote
