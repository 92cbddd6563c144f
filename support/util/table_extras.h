// Further kinds of entry for the result-table writers of value/table_writers.h.
#ifndef VYX_UTIL_TABLE_EXTRAS_H
#define VYX_UTIL_TABLE_EXTRAS_H

#include <cstdint>

#include "value/table_writers.h"

namespace vyx {

// A new empty table in the appender's next slot; returns it.
Hash* table_append_table(TableAppender& appender);
void table_append_int64(TableAppender& appender, int64_t v);
// A copy of the zero-terminated text (null counts as "") in the next slot.
void table_append_text(TableAppender& appender, const char* text);
// [1] = v: the payload of a result pair. The appender's index is not involved.
void table_set_payload_int64(TableRef& ref, int64_t v);

}  // namespace vyx

#endif
