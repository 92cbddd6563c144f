// Key records: named keys exchanged with a service (a key type, a key name, a modification
// stamp, a date and the key's bytes), on the conventions of records.h. A "data" member an
// encoder writes refers to the caller's bytes until the stream is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "records.h"

namespace vyx::remote {

// ---- encoders (a "datetime" of 0 is not written) ----------------------------------------------

Stream key_type_encode(int32_t type);
Stream key_name_encode(int32_t type, const std::string& key_name);
Stream key_version_encode(int32_t type, int32_t last_modified, const std::string& key_name);
Stream key_stamp_encode(int32_t type, int32_t last_modified, const std::string& key_name, double datetime = 0);
// The stamp's keys; with_data adds "errorno" -10, "errormsg" when given and "data".
Stream key_stamp_reply_encode(int32_t type, int32_t last_modified, const std::string& key_name,
                              double datetime, bool with_data, std::string_view data, const char* message);
Stream key_data_encode(int32_t type, int32_t last_modified, const std::string& key_name,
                       std::string_view data, double datetime = 0);
Stream key_upload_encode(int32_t type, const std::string& key_name, std::string_view data,
                         int32_t auto_save_version, double datetime);

struct KeyListEntry {
    int32_t last_modified = 0;
    std::string name;
};
// "type", then the lists "lastmodified" and "key" filled from the entries.
Stream key_list_encode(int32_t type, const std::vector<KeyListEntry>& entries);

// ---- decoders -----------------------------------------------------------------------------
// A payload that does not decode or is no table gives false with the outputs untouched; where a
// status is read, code 0 and no message are set once the payload has decoded.

// True for any table; type set only when "type" is an int32.
bool key_type_decode(std::string_view payload, int32_t& type);
// True only when "type" is an int32 and "keyname" a string.
bool key_name_decode(std::string_view payload, int32_t& type, std::string& key_name);
// A non-zero status gives false; then as key_name_decode.
bool key_name_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type, std::string& key_name);
// False unless "type" is an int32; last modified and name only when of their types.
bool key_version_decode(std::string_view payload, int32_t& type, int32_t& last_modified, std::string& key_name);
// A non-zero status gives false; "type", "lastmodified" and "keyname" are required; the date is
// read as a number (0 when missing).
bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name, double& datetime);
bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name);
// A non-zero status gives false; then every member present with its type is handed out (data as
// a copy of the binary's bytes).
bool key_data_decode(std::string_view payload, StatusRecord& status, int32_t& type, int32_t& last_modified,
                     std::string& key_name, ByteBuffer& data, double& datetime);
bool key_data_decode(std::string_view payload, StatusRecord& status, int32_t& type, int32_t& last_modified,
                     std::string& key_name, ByteBuffer& data);
// auto_save starts true; false unless "type" is an int32. The data is the decoded binary's own
// buffer, handed over without a copy.
bool key_upload_decode(std::string_view payload, int32_t& type, std::string& key_name, ByteBuffer& data,
                       bool& auto_save);
// Rows run until the first stamp that is no int32 or name that is no string; a non-zero status
// does not stop the decoder. With datetimes, the "datetime" list is read as numbers while it has
// elements; the array then has one entry per row (0 beyond the list's end).
bool key_list_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                     std::vector<KeyListEntry>& entries, std::vector<double>* datetimes);
inline bool key_list_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            std::vector<KeyListEntry>& entries) {
    return key_list_decode(payload, status, type, entries, nullptr);
}

// The auto-save flag of an upload record's "AutoSaveVersion" (missing or nil: false).
bool key_auto_save(const TObject* v);

}  // namespace vyx::remote
