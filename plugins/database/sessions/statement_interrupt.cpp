#include "sessions/statement_interrupt.h"

#include <sqlite3.h>

#include "routes/pg_route.h"
#include "routes/sqlite_route.h"

namespace vyx::database {

void interrupt_running_statement(DBSession& s) {
    try {
        if (const sqlite::Connection c = sqlite::connection_of(s)) {
            sqlite3_interrupt(c.db);  // safe from any thread
            return;
        }
        if (const pg::Connection c = pg::connection_of(s)) {
            // A cancel request goes over a connection of its own; the session's is untouched.
            if (PGcancel* cancel = PQgetCancel(c.conn)) {
                char reason[256];
                PQcancel(cancel, reason, sizeof reason);
                PQfreeCancel(cancel);
            }
        }
    } catch (...) {
    }
}

}  // namespace vyx::database
