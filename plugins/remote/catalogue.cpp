/*
 * Builds and checks lists of rows held in host tables, where an entry with an int32 key is itself
 * a table of named fields. Writers send their fields through a RowWriter, which makes a temporary
 * host value for a field and has it copied into the row. Readers go through a RowReader, which
 * checks the row first and then the type of each field it is asked for. The functions keep no
 * state between calls; they act on the table passed in, using the calling thread's host state.
 */
#include "catalogue.h"

#include <algorithm>
#include <climits>

#include "host_values.h"
#include "record_tables.h"

namespace vyx::remote {

namespace {

// One field written through a temporary value, deep-copied into table[row][key].
class RowWriter {
public:
    RowWriter(TObject* value, int32_t row) : L_(thread_host_state()), value_(value), row_(row) {}
    void text(const char* key, std::string_view s) {
        TObject tmp;
        vyx_init_nil(&tmp);
        VYX_SetStringEx(L_, &tmp, s.data(), static_cast<int32_t>(s.size()));
        row_field_put(L_, value_, row_, key, &tmp);
        // The row holds its own deep copy by now, so the temporary's content is freed here;
        // without this each text written would leak.
        VYX_FreeObjectContent(L_, &tmp);
    }
    void integer(const char* key, int32_t i) {
        TObject tmp;
        vyx_init_nil(&tmp);
        VYX_SetInt(L_, &tmp, i);
        row_field_put(L_, value_, row_, key, &tmp);
    }

private:
    VYX_State* L_;
    TObject* value_;
    int32_t row_;
};

// Reads the typed fields of table[row].
class RowReader {
public:
    RowReader(const TObject* value, int32_t row) : L_(thread_host_state()), value_(value), row_(row) {
        Hash* t = table_of(value);
        // A missing row, or an entry that is no table, leaves ok_ false, and field() then gives
        // null without looking anything up.
        ok_ = t && table_of(VYX_HashGetInt(t, row));
    }
    bool text(const char* key, std::string_view& out) {
        TObject* v = field(key);
        // A wrong type clears ok_ for good, so one failed field makes the later reads of the same
        // reader fail too. The out parameter is left as it was.
        if (vyx_type(v) != VT_STRING) return ok_ = false;
        out = value_bytes(v);
        return true;
    }
    bool integer(const char* key, int32_t& out) {
        TObject* v = field(key);
        if (vyx_type(v) != VT_INT) return ok_ = false;
        out = vyx_payload_int(v);
        return true;
    }
    bool ok() const { return ok_; }

private:
    TObject* field(const char* key) {
        TObject* v = nullptr;
        if (!ok_ || !row_field_get(L_, value_, row_, key, &v)) return nullptr;
        return v;
    }
    VYX_State* L_;
    const TObject* value_;
    int32_t row_;
    bool ok_ = false;
};

}  // namespace

TObject* new_record_table() {
    VYX_State* L = thread_host_state();
    TObject* v = VYX_NewObject(L);
    // When no value could be made, null is passed on to the caller; the row writers and the two
    // record setters write nothing for null.
    if (v) VYX_ForceTable(L, v, 4);
    return v;
}

int32_t row_key_bounds(Hash* table, int32_t& smallest, int32_t& largest) {
    // The bounds start at the opposite ends of the range, so the first key found replaces both.
    // They are set before the null check, so a null table gives the same bounds as an empty one.
    smallest = INT32_MAX;
    largest = INT32_MIN;
    int32_t count = 0;
    if (!table) return 0;
    for (int32_t i = 0; i < table->node_count; ++i) {
        const HashNode& node = table->nodes[i];
        // Entries with other keys, such as the "group" text, and entries whose value is no table
        // are passed over, so they neither count as rows nor break a list.
        if (node.key.type != VT_INT || node.value.type != VT_TABLE) continue;
        const int32_t k = vyx_payload_int(&node.key);
        smallest = std::min(smallest, k);
        largest = std::max(largest, k);
        ++count;
    }
    return count;
}

bool row_list_check(const TObject* value, int32_t& count) {
    Hash* t = table_of(value);
    if (!t) return false;
    int32_t smallest = 0, largest = 0;
    count = row_key_bounds(t, smallest, largest);
    // With no rows the bounds still hold their starting values and the range below would mean
    // nothing, so an empty list is accepted here.
    if (count == 0) return true;
    // Keys in a table are distinct, so a count equal to the width of the range means no gap. Keys
    // 0, 1, 2 give 3 == 2 - 0 + 1; keys 0, 2 give 2 against 3 and fail, with count still set to 2.
    // The int64 arithmetic keeps a largest key of 2147483647 from overflowing at the + 1.
    return smallest == 0 && static_cast<int64_t>(count) == static_cast<int64_t>(largest) - smallest + 1;
}

void function_row_put(TObject* value, int32_t row, int32_t id, std::string_view name, std::string_view comment,
                      std::string_view info, int32_t datatype, int32_t basictype) {
    if (!value) return;
    RowWriter w(value, row);
    w.integer("id", id);
    w.text("name", name);
    w.text("comment", comment);
    w.text("info", info);
    w.integer("datatype", datatype);
    w.integer("basictype", basictype);
}

void id_name_row_put(TObject* value, int32_t row, std::string_view id, std::string_view name) {
    if (!value) return;
    RowWriter w(value, row);
    w.text("id", id);
    w.text("name", name);
}

void id_name_act_row_put(TObject* value, int32_t row, std::string_view id, std::string_view name, int32_t act) {
    if (!value) return;
    RowWriter w(value, row);
    w.text("id", id);
    w.text("name", name);
    w.integer("act", act);
}

void id_row_put(TObject* value, int32_t row, std::string_view id) {
    if (!value) return;
    RowWriter(value, row).text("id", id);
}

void caption_row_put(TObject* value, int32_t row, int32_t id, int32_t type, std::string_view caption) {
    if (!value) return;
    RowWriter w(value, row);
    w.integer("id", id);
    w.integer("type", type);
    w.text("caption", caption);
}

bool id_name_row_get(const TObject* value, int32_t row, std::string_view& id, std::string_view& name) {
    RowReader r(value, row);
    // The fields are read into locals and handed over only when the whole row has passed, so a
    // failed read leaves the caller's variables unchanged. The other row readers do the same.
    std::string_view i, n;
    if (!(r.text("id", i) && r.text("name", n))) return false;
    id = i;
    name = n;
    return true;
}

bool id_name_act_row_get(const TObject* value, int32_t row, std::string_view& id, std::string_view& name,
                         int32_t& act) {
    RowReader r(value, row);
    std::string_view i, n;
    int32_t a = 0;
    // The && chain stops at the first field that is missing or has the wrong type.
    if (!(r.text("id", i) && r.text("name", n) && r.integer("act", a))) return false;
    id = i;
    name = n;
    act = a;
    return true;
}

bool id_row_get(const TObject* value, int32_t row, std::string_view& id) {
    RowReader r(value, row);
    std::string_view i;
    if (!r.text("id", i)) return false;
    id = i;
    return true;
}

bool caption_row_get(const TObject* value, int32_t row, int32_t& id, int32_t& type, std::string_view& caption) {
    RowReader r(value, row);
    int32_t i = 0, t = 0;
    std::string_view c;
    if (!(r.integer("id", i) && r.integer("type", t) && r.text("caption", c))) return false;
    id = i;
    type = t;
    caption = c;
    return true;
}

void record_set_group(TObject* table_value, std::string_view text) {
    Hash* t = table_of(table_value);
    // Unlike the row writers, this does not force the value to a table: anything else is left
    // alone.
    if (!t) return;
    VYX_State* L = thread_host_state();
    // The text is set directly in the slot that the table gives for the key, so no temporary value
    // has to be freed here.
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, "group"), text.data(), static_cast<int32_t>(text.size()));
}

void record_set_body(TObject* value, std::string_view text) {
    Hash* t = table_of(value);
    if (!t) return;
    VYX_State* L = thread_host_state();
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, "body"), text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace vyx::remote
