// Formats read once and kept for later calls (PreparedFormat), shared by every thread that
// formats: script threads and task-group workers alike. A format is read at its second call,
// so that formats made up for a single call never take a place; the cache holds a bounded number
// of formats and bytes, and formats beyond the bound go to the general path. Looking a format up
// takes no lock.
#pragma once

#include <string_view>

#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

// Appends the format with values[0..count) through the format's kept reading and answers true;
// answers false, with the buffer as it was, when the general path must format the call.
bool format_prepared(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out);

}  // namespace vyx::text
