/*
 * Each writer first obtains a slot, from the appender's table_append_slot or at integer key 1,
 * then has the host store the value there using the same ctx.
 */
#include "util/table_extras.h"

#include "vyx/host.h"

namespace vyx {

Hash* table_append_table(TableAppender& appender) {
    return VYX_ForceTable(appender.ctx, appender.table_append_slot(), 4);
}

void table_append_int64(TableAppender& appender, int64_t v) {
    VYX_SetInt64(appender.ctx, appender.table_append_slot(), v);
}

void table_append_text(TableAppender& appender, const char* text) {
    VYX_SetString(appender.ctx, appender.table_append_slot(), text ? text : "");
}

void table_set_payload_int64(TableRef& ref, int64_t v) {
    VYX_SetInt64(ref.ctx, VYX_HashSetInt(ref.ctx, ref.table, 1), v);
}

}  // namespace vyx
