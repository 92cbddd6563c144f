// Whether a session's connection still reaches its server, and reconnecting one that does not.
#ifndef SQLDB_LIVENESS_H
#define SQLDB_LIVENESS_H

#include "sessions/registry.h"

namespace vyx::database {

// True when the session's server answers now: a round trip on PostgreSQL (an empty query),
// MariaDB (a ping) and ODBC (a one-row query, unless the driver already knows the connection is
// dead); the connector's own state for embedded databases. The caller holds the session.
bool session_alive(DBSession& s);

// Gives the session a new connection, opened with the old one's connection string and settings
// (field size, extraction, autocommit, time-outs); true when the session is usable afterwards.
// Open transactions and other server-side state are gone with the old connection. A session of
// a pool gets a connection of its own.
bool revive_session(DBSession& s);

}  // namespace vyx::database

#endif
