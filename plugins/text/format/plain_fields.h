// The common case of {} formatting done without fmt's argument machinery: a format made of text
// and bare "{}" fields, with integers, reals and texts as values, is written straight into the
// buffer, byte for byte as fmt::vformat_to writes it with the arguments FormatArguments makes.
#pragma once

#include <string_view>

#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

// Appends the format with values[0..count) in its fields and answers true; answers false, with
// the buffer as it was, when the format or a value needs the general path (a format spec, an
// argument id, an escaped or stray brace left to fmt's checks, more fields than values, a value
// that is no int32, int64, real, narrow string or string block).
bool format_plain_fields(std::string_view format, const TObject* values, int count, TextBuffer& out);

}  // namespace vyx::text
