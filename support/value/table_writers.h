// Writers of result tables: TableRef sets and reads members of one host table by key,
// TableAppender appends under the keys 0, 1, 2, ... Both own nothing.
//
// The result convention ("ResultPair"): VYX_ForceTable(L, result, 4), then [0] the status
// (0 success) and [1] the value or the message.
#ifndef VYX_SUPPORT_VALUE_TABLE_WRITERS_H
#define VYX_SUPPORT_VALUE_TABLE_WRITERS_H

#include <cstdint>
#include <optional>
#include <string>

#include "vyx/host.h"

namespace vyx {

struct TableRef {
    Hash* table;
    VYX_State* ctx;

    TableRef(VYX_State* L, Hash* t) : table(t), ctx(L) {}
    // Forces the result value to a table (capacity 4) and refers to it.
    static TableRef result_pair(VYX_State* L, TObject* result) {
        return TableRef(L, VYX_ForceTable(L, result, 4));
    }

    void table_set_int(int32_t key, int32_t v);
    // [1] = a copy of the zero-terminated text.
    void table_set_payload_text(const char* text);
    // [1] = the object; answers what the host answers.
    TObject* table_set_payload_any(AnyBox* object);
    // [key] = all bytes of s.
    void table_set_string(int32_t key, std::string s);
    void table_set_named_string(const char* name, std::string s);
    // The text of member name, or empty when it is missing or holds no text.
    std::optional<std::string> table_get_string(const char* name) const;
};

struct TableAppender {
    uint32_t next_index = 0;
    Hash* table;
    VYX_State* ctx;

    TableAppender(VYX_State* L, Hash* t) : table(t), ctx(L) {}

    // The slot under the next key; the caller fills it.
    TObject* table_append_slot();
    void table_append_int(int32_t v);
    void table_append_string(std::string s);
};

}  // namespace vyx

#endif
