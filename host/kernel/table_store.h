// The host table (Hash): node array, insertion-order list of string keys and a private
// open-addressing index. Integer-keyed nodes stay in ascending key order in the node array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyx/abi.h"

namespace vyx::kernel {

Hash* table_create(VYX_State* owner, int32_t hint);
// Frees the table and everything it holds, whatever its reference counts.
void table_destroy(VYX_State* L, Hash* t);
// Drops one hold (Hash::extra_refs); the last one destroys.
void table_release(VYX_State* L, Hash* t);
// A deep copy owned by `owner`; null when memory ran out.
Hash* table_clone(VYX_State* owner, const Hash* t);

// Sharing: one more holder (a value record, a shallow copy, a guard) holds the table. A shared
// table is never written: the record that writes gets a copy of its own first (table_detach).
void table_share(Hash* t);
bool table_is_shared(const Hash* t);
// Makes the table of a type-5 record the record's own: a shared table is replaced by a copy of
// its top level whose nested tables are shared in turn. A borrowed record that gets a copy owns
// it afterwards. Returns the record's table.
Hash* table_detach(VYX_State* L, TObject* v);

TObject* table_find_int(const Hash* t, int32_t key);
TObject* table_find_text(const Hash* t, const char* text, size_t length);
// Find or create (a created slot is nil with ownership 1).
TObject* table_insert_int(Hash* t, int32_t key);
TObject* table_insert_text(Hash* t, const char* text, size_t length);
// As table_insert_text with the block's text; a new entry shares the block instead of copying it.
TObject* table_insert_block(Hash* t, StringBlock* block);
bool table_erase_int(VYX_State* L, Hash* t, int32_t key);
bool table_erase_text(VYX_State* L, Hash* t, const char* text, size_t length);

// Count of integer keys, with the lowest and highest (-1, -1 when none).
int32_t table_int_bounds(Hash* t, int32_t* low, int32_t* high);

}  // namespace vyx::kernel
