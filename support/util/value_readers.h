// Small readers of host values: optional numbers, and the bytes or UTF-16 text of text values.
// They read the value record directly: for narrow (2) and wide (24) strings the stored length
// counts the terminator (0 or below: measure up to it); for binaries (11) it is the byte count;
// a string block (6) is read through its record. Unreadable values give empty results.
#ifndef VYX_UTIL_VALUE_READERS_H
#define VYX_UTIL_VALUE_READERS_H

#include <cstdint>
#include <optional>
#include <string>

#include "vyx/abi.h"

namespace vyx {

// VYX_AsInt64 / VYX_AsBool of a value VYX_NumberCheck accepts; empty otherwise (text included).
std::optional<int64_t> value_to_optional_int64(const TObject* v);
std::optional<bool> value_to_optional_bool(const TObject* v);
// Narrow string, string block, binary: exactly their bytes; wide string: its multibyte form.
std::string value_to_bytes(const TObject* v);
// Narrow string, string block, binary: converted from multibyte; wide string: a copy.
std::u16string value_to_wide(const TObject* v);
// Multibyte form of a wide string; any other type gives "".
std::string wide_value_to_mbcs(const TObject* v);
// UTF-16 form of a narrow string or binary; any other type gives "".
std::u16string string_value_to_wide(const TObject* v);

}  // namespace vyx

#endif
