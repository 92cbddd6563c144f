// Kernel-internal helpers shared by the value, table, matrix and stream code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vyx/host.h"

namespace vyx::kernel {

// The state to hand to callbacks: the given one, else the thread's current state.
VYX_State* state_or_current(VYX_State* L);

// Writes a whole record: type, payload word, length word, ownership.
inline void write_record(TObject* v, int type, uint64_t payload, int32_t length,
                         uint8_t ownership = VYX_OWNED) {
    v->type = static_cast<int8_t>(type);
    vyx_set_payload_word(v, payload);
    v->length = length;
    std::memset(v->extra, 0, sizeof v->extra);
    v->ownership = ownership;
}

inline uint64_t pointer_word(const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Releases what v owns (ownership 1) and makes it nil; length and ownership stay.
void release_content(VYX_State* L, TObject* v);

// Fills `out` (a fresh record, nothing to release) with a copy of `from`. Answers false only when
// memory ran out; `out` is then nil.
bool copy_into_fresh(VYX_State* L, TObject* out, const TObject* from, bool deep);
// As a deep copy, except that a table is shared (table_share) instead of copied: what a read
// hands out. The holder must detach the table (table_detach) before writing into it.
bool share_into_fresh(VYX_State* L, TObject* out, const TObject* from);

// Narrow bytes and byte count of a text value (types 2, 6, 11); null for other types.
const char* narrow_bytes(const TObject* v, size_t* length);

// Allocates n bytes plus a NUL in host memory and copies the bytes (null p copies zeros).
char* copy_bytes(const void* p, size_t n);

// Graph payloads.
void graph_free(VYX_State* L, GraphData* g);
void graph_group_free(VYX_State* L, GraphGroupData* g);
GraphData* graph_clone(VYX_State* L, const GraphData* g);
GraphGroupData* graph_group_clone(VYX_State* L, const GraphGroupData* g);

}  // namespace vyx::kernel
