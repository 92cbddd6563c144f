// Ending a statement that runs on another thread, where the session's client allows it.
#ifndef SQLDB_STATEMENT_INTERRUPT_H
#define SQLDB_STATEMENT_INTERRUPT_H

#include "sessions/registry.h"

namespace vyx::database {

// Asks the statement that runs on the session's own connection to end at once (native SQLite
// and PostgreSQL sessions); it then fails as interrupted or canceled. Nothing happens on other
// sessions or when nothing runs.
void interrupt_running_statement(DBSession& s);

}  // namespace vyx::database

#endif
