/*
 * Looks through a statement's bound text before execution and throws when a parameter can't be
 * passed on whole.
 */
#include "binding/zero_bytes.h"

#include <Poco/Data/DataException.h>
#include <fmt/format.h>

#include "common.h"
#include "routes/odbc_server.h"
#include "routes/pg_route.h"

namespace vyx::database {

void refuse_text_with_zero_bytes(DBSession& s, BindingList& bindings) {
    if (bindings.bindings().empty()) return;
    // PostgreSQL reached through ODBC counts as PostgreSQL too, so its message names the server's
    // limit and not the connector's.
    const bool postgresql = pg::connection_of(s) || odbc_dbms_name(s) == "PostgreSQL";
    if (!postgresql && !is_odbc_session(s)) return;
    const std::optional<std::size_t> pos = bindings.text_with_zero_byte();
    if (!pos) return;
    // Positions count from 0, the messages from 1.
    if (postgresql)
        throw Poco::Data::DataException(
            fmt::format("[PostgreSQL]: text of parameter {} holds a zero byte (0x00), which PostgreSQL text can't store",
                        *pos + 1));
    throw Poco::Data::DataException(fmt::format(
        "text of parameter {} holds a zero byte (0x00), which the ODBC connector would cut the text at", *pos + 1));
}

}  // namespace vyx::database
