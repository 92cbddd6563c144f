// A call formatted without fmt's argument list where that gives fmt's bytes: a format of bare {}
// fields with scalar values is written as it is scanned (plain_fields.h); every other format
// through its reading kept from earlier calls (prepared_format_cache.h). What neither takes (a
// first call, an error, a locale) is the caller's general path.
#pragma once

#include <string_view>

#include "format/plain_fields.h"
#include "format/prepared_format_cache.h"
#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

// Appends the formatted call and answers true, or answers false with the buffer as it was.
inline bool format_directly(VYX_State* L, std::string_view format, const TObject* values, int count,
                            TextBuffer& out) {
    // A field with a spec ends the scan of bare fields: such formats go straight to their reading.
    if (format.find("{:") == std::string_view::npos && format_plain_fields(format, values, count, out)) return true;
    return format_prepared(L, format, values, count, out);
}

}  // namespace vyx::text
