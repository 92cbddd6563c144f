/*
 * Translates the key messages between C++ values and serialised host tables. Encoders fill a table
 * through encode_key_record, which serialises and frees it; decoders rebuild the value in the
 * calling thread's host state, copy or take over the members they need and let HostValue release
 * the rest. Reply decoders read the status before the other members. Decoders differ in which
 * members they require, and an optional member that is missing often leaves the caller's variable
 * unchanged, so callers should initialise their outputs.
 */
#include "key_records.h"

#include <algorithm>
#include <cmath>

namespace vyx::remote {

namespace {

void put_int(VYX_State* L, Hash* t, const char* key, int32_t v) { VYX_SetInt(L, VYX_HashSetSZString(L, t, key), v); }

void put_datetime(VYX_State* L, Hash* t, double datetime) {
    // A datetime of 0 is left out of the record, and key_stamp_reply_decode turns the missing
    // member back into 0. NaN is written.
    if (datetime != 0 || std::isnan(datetime)) VYX_SetReal(L, VYX_HashSetSZString(L, t, "datetime"), datetime);
}

// Shared frame of the encoders: fill receives the table of a temporary record, which is then
// serialised and freed. Bytes added with put_borrowed_binary have to stay valid until serialise
// returns, which holds here because the encoders call this while their arguments are alive.
template <class Fill>
Stream encode_key_record(Fill&& fill) {
    VYX_State* L = thread_host_state();
    TObject record;
    // The record lives on the stack, so it must be a valid nil before VYX_ForceTable looks at it.
    vyx_init_nil(&record);
    fill(L, VYX_ForceTable(L, &record, 4));
    Stream s = serialise(L, &record);
    // Frees the table and the strings in it; borrowed binaries are marked as not owned and stay
    // with the caller.
    VYX_FreeObjectContent(L, &record);
    return s;
}

// Decodes a record that must be a table; false otherwise.
bool decode_table(VYX_State* L, std::string_view payload, HostValue& v) {
    return decode_payload(L, payload, v) && table_of(v.get());
}

// Decodes and reads the status; false when the payload does not decode, is no table or has a
// non-zero status (the status is set once the payload decoded).
bool decode_with_status(VYX_State* L, std::string_view payload, HostValue& v, StatusRecord& status) {
    if (!decode_payload(L, payload, v)) return false;
    status = {};
    if (!status_reply_read(L, v.get(), status)) return false;
    return status.code == 0;
}

// "type" (int32) and "keyname" (string), both required.
bool read_type_and_name(VYX_State* L, const TObject* v, int32_t& type, std::string& key_name) {
    // Both members are read before either output is assigned, so a failure changes neither.
    auto t = member_int(L, v, "type");
    auto name = member_string(L, v, "keyname");
    if (!t || !name) return false;
    type = *t;
    key_name = std::move(*name);
    return true;
}

// "type" required as an int32; "keyname" handed out when it is a string.
bool read_type_and_optional_name(VYX_State* L, const TObject* v, int32_t& type, std::string& key_name) {
    auto t = member_int(L, v, "type");
    if (!t) return false;
    type = *t;
    // A missing or non-string name still counts as success and leaves key_name as the caller set
    // it.
    if (auto name = member_string(L, v, "keyname")) key_name = std::move(*name);
    return true;
}

}  // namespace

// ---- encoders --------------------------------------------------------------------------------

Stream key_type_encode(int32_t type) {
    return encode_key_record([&](VYX_State* L, Hash* t) { put_int(L, t, "type", type); });
}

Stream key_name_encode(int32_t type, const std::string& key_name) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        put_text(L, t, "keyname", key_name);
    });
}

Stream key_version_encode(int32_t type, int32_t last_modified, const std::string& key_name) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        put_int(L, t, "lastmodified", last_modified);
        put_text(L, t, "keyname", key_name);
    });
}

Stream key_stamp_encode(int32_t type, int32_t last_modified, const std::string& key_name, double datetime) {
    // Shares the reply encoder with with_data off, so the empty data and the null message are not
    // written.
    return key_stamp_reply_encode(type, last_modified, key_name, datetime, false, {}, nullptr);
}

Stream key_stamp_reply_encode(int32_t type, int32_t last_modified, const std::string& key_name,
                              double datetime, bool with_data, std::string_view data, const char* message) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        put_int(L, t, "lastmodified", last_modified);
        put_text(L, t, "keyname", key_name);
        put_datetime(L, t, datetime);
        // Without data the record ends here. With it, errorno, the optional errormsg and the data
        // follow; a null message leaves errormsg out.
        if (!with_data) return;
        put_int(L, t, "errorno", -10);
        if (message) VYX_SetString(L, VYX_HashSetSZString(L, t, "errormsg"), message);
        put_borrowed_binary(L, t, "data", data);
    });
}

Stream key_data_encode(int32_t type, int32_t last_modified, const std::string& key_name,
                       std::string_view data, double datetime) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        put_int(L, t, "lastmodified", last_modified);
        put_text(L, t, "keyname", key_name);
        put_datetime(L, t, datetime);
        // Written even when data is empty, and without the errorno that key_stamp_reply_encode
        // adds beside its data.
        put_borrowed_binary(L, t, "data", data);
    });
}

Stream key_upload_encode(int32_t type, const std::string& key_name, std::string_view data,
                         int32_t auto_save_version, double datetime) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        put_text(L, t, "keyname", key_name);
        // The upload is not copied into the record; serialise reads it straight from the caller's
        // buffer.
        put_borrowed_binary(L, t, "data", data);
        put_int(L, t, "AutoSaveVersion", auto_save_version);
        put_datetime(L, t, datetime);
    });
}

// Writes two parallel lists with the same index instead of one table per entry: {5, "a"} and {7,
// "b"} become lastmodified = {5, 7} and key = {"a", "b"}. Both tables are created even for an
// empty list, because key_list_decode fails without them.
Stream key_list_encode(int32_t type, const std::vector<KeyListEntry>& entries) {
    return encode_key_record([&](VYX_State* L, Hash* t) {
        put_int(L, t, "type", type);
        Hash* stamps = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "lastmodified"), 4);
        Hash* names = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "key"), 4);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto k = static_cast<int32_t>(i);
            VYX_SetInt(L, VYX_HashSetInt(L, stamps, k), entries[i].last_modified);
            VYX_SetStringEx(L, VYX_HashSetInt(L, names, k), entries[i].name.data(),
                            static_cast<int32_t>(entries[i].name.size()));
        }
    });
}

// ---- decoders --------------------------------------------------------------------------------

bool key_type_decode(std::string_view payload, int32_t& type) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_table(L, payload, v)) return false;
    // A table without an int32 "type" still returns true, with type unchanged.
    if (auto t = member_int(L, v.get(), "type")) type = *t;
    return true;
}

bool key_name_decode(std::string_view payload, int32_t& type, std::string& key_name) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    return decode_table(L, payload, v) && read_type_and_name(L, v.get(), type, key_name);
}

bool key_name_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type, std::string& key_name) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    // The status is checked first, so a reply with a non-zero status returns false before its type
    // or name is read.
    return decode_with_status(L, payload, v, status) && read_type_and_name(L, v.get(), type, key_name);
}

bool key_version_decode(std::string_view payload, int32_t& type, int32_t& last_modified, std::string& key_name) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_table(L, payload, v) || !read_type_and_optional_name(L, v.get(), type, key_name)) return false;
    // Of the three members only "type" is required; a missing stamp keeps the caller's value.
    if (auto stamp = member_int(L, v.get(), "lastmodified")) last_modified = *stamp;
    return true;
}

bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name, double& datetime) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_with_status(L, payload, v, status)) return false;
    auto t = member_int(L, v.get(), "type");
    auto stamp = member_int(L, v.get(), "lastmodified");
    auto name = member_string(L, v.get(), "keyname");
    // All three members must be present with the right type before any of them is handed out, so a
    // failed call leaves these outputs untouched.
    if (!t || !stamp || !name) return false;
    type = *t;
    last_modified = *stamp;
    key_name = std::move(*name);
    // Assigned in every successful call: a missing or non-numeric datetime becomes 0, whereas
    // key_data_decode keeps the caller's value when it is missing.
    datetime = record_number(member(L, v.get(), "datetime"));
    return true;
}

bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name) {
    double ignored = 0;
    return key_stamp_reply_decode(payload, status, type, last_modified, key_name, ignored);
}

// After a zero status every member is optional: each one found with the right type is handed out,
// and the others leave their outputs as they were. A true result therefore does not prove that
// data arrived.
bool key_data_decode(std::string_view payload, StatusRecord& status, int32_t& type, int32_t& last_modified,
                     std::string& key_name, ByteBuffer& data, double& datetime) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_with_status(L, payload, v, status)) return false;
    if (auto t = member_int(L, v.get(), "type")) type = *t;
    if (auto stamp = member_int(L, v.get(), "lastmodified")) last_modified = *stamp;
    if (auto name = member_string(L, v.get(), "keyname")) key_name = std::move(*name);
    TObject* bytes = member(L, v.get(), "data");
    // Data sent as a string is ignored. The bytes are copied because the decoded record is
    // released on return.
    if (vyx_type(bytes) == VT_BINARY) {
        const std::string_view b = value_bytes(bytes);
        data.assign(b.data(), b.size());
    }
    if (TObject* d = member(L, v.get(), "datetime")) datetime = record_number(d);
    return true;
}

bool key_data_decode(std::string_view payload, StatusRecord& status, int32_t& type, int32_t& last_modified,
                     std::string& key_name, ByteBuffer& data) {
    double ignored = 0;
    return key_data_decode(payload, status, type, last_modified, key_name, data, ignored);
}

// Turns the AutoSaveVersion member into a flag by testing the low 32 bits of the number. A missing
// member or any other type counts as false.
bool key_auto_save(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v) != 0;
    case VT_INT64: {
        // The value goes through double first, then only its low 32 bits count: 4294967296 gives
        // false and 4294967297 gives true.
        const auto back = static_cast<int64_t>(static_cast<double>(vyx_payload_int64(v)));
        return static_cast<uint32_t>(back) != 0;
    }
    case VT_REAL: {
        const double r = vyx_payload_real(v);
        // The small push away from zero lets a value just short of a whole number reach it:
        // 0.9999995 becomes 1 and gives true, while 0.5 truncates to 0 and gives false.
        const double t = std::trunc(r > 0 ? r + 0.000001 : r - 0.000001);
        return std::fmod(t, 4294967296.0) != 0;  // the low 32 bits of the truncation
    }
    default: return false;
    }
}

bool key_upload_decode(std::string_view payload, int32_t& type, std::string& key_name, ByteBuffer& data,
                       bool& auto_save) {
    // This default remains only when decoding fails below. Once the record is read, the member
    // decides, and a missing one gives false.
    auto_save = true;
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_table(L, payload, v) || !read_type_and_optional_name(L, v.get(), type, key_name)) return false;
    TObject* bytes = member(L, v.get(), "data");
    // Only a block the record owns can be handed over; otherwise data keeps its earlier content
    // and the call still succeeds.
    if (vyx_type(bytes) == VT_BINARY && bytes->ownership == VYX_OWNED) {
        // The decoded binary's own block is handed over: its record no longer owns it.
        const int32_t length = bytes->length;
        const std::size_t n = static_cast<std::size_t>(std::max(0, length));
        data.adopt(vyx_payload_ptr(bytes), n);
        // Must follow the hand-over: with ownership still set, releasing the record would also
        // free the block that data now holds.
        bytes->ownership = 0;
    }
    auto_save = key_auto_save(member(L, v.get(), "AutoSaveVersion"));
    return true;
}

// Reads the parallel lists written by key_list_encode, plus an optional "datetime" list. Rows are
// gathered in local vectors and moved out at the end.
bool key_list_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                     std::vector<KeyListEntry>& entries, std::vector<double>* datetimes) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    status = {};
    // Unlike decode_with_status, this does not stop at a non-zero code, so the caller has to look
    // at status.code even when the result is true.
    if (!status_reply_read(L, v.get(), status)) return false;
    auto t = member_int(L, v.get(), "type");
    TObject* stamps = member(L, v.get(), "lastmodified");
    TObject* names = member(L, v.get(), "key");
    if (!t || !table_of(stamps) || !table_of(names)) return false;
    type = *t;
    TObject* dates = datetimes ? member(L, v.get(), "datetime") : nullptr;
    if (!table_of(dates)) dates = nullptr;
    std::vector<KeyListEntry> rows;
    std::vector<double> row_dates;
    bool dates_running = dates != nullptr;
    for (int32_t i = 0;; ++i) {
        TObject* s = list_element(stamps, i);
        TObject* n = list_element(names, i);
        // The first index where either list lacks a value of the right type ends the reading:
        // three stamps with two names give two rows.
        if (vyx_type(s) != VT_INT || vyx_type(n) != VT_STRING) break;
        rows.push_back({vyx_payload_int(s), std::string(value_bytes(n))});
        TObject* d = dates_running ? list_element(dates, i) : nullptr;
        // After the first gap the later dates are no longer read: dates of 10, nil and 30 become
        // 10, 0 and 0.
        if (!d) dates_running = false;
        row_dates.push_back(d ? record_number(d) : 0.0);
    }
    // With no rows, entries and datetimes keep what the caller had in them, and the function still
    // returns true.
    if (!rows.empty()) {
        entries = std::move(rows);
        // The dates replace the caller's only if the first one exists; they then have one element
        // per entry, with 0 where a date was missing.
        if (datetimes && dates && row_dates.size() == entries.size() && list_element(dates, 0))
            *datetimes = std::move(row_dates);
    }
    return true;
}

}  // namespace vyx::remote
