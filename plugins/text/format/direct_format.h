// A call formatted without fmt's argument list where that gives fmt's bytes: a format of bare {}
// fields with scalar values written as it is scanned (plain_fields.h), every other format
// through its reading kept from earlier calls (prepared_format_cache.h). What neither takes (a
// format's first call, a call that meets a format error, a locale) is the caller's general path.
#pragma once

#include <cstring>
#include <string_view>

#include "format/plain_fields.h"
#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

// The call through the format's kept reading (prepared_format_cache.cpp), or for a format of bare
// fields that holds a colon in its text, the direct writer.
bool format_kept(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out,
                 bool holds_specs);

// Appends the formatted call and answers true, or answers false with the buffer as it was.
inline bool format_directly(VYX_State* L, std::string_view format, const TObject* values, int count,
                            TextBuffer& out) {
    // Without a colon a format holds no spec: its bare fields are tried first, without a look-up
    // (a field with a spec would stop that writer only after the text and fields before it).
    const bool holds_specs = std::memchr(format.data(), ':', format.size()) != nullptr;
    if (!holds_specs && format_plain_fields(format, values, count, out)) return true;
    return format_kept(L, format, values, count, out, holds_specs);
}

}  // namespace vyx::text
