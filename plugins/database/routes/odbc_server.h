// What an ODBC session's driver says about its connection.
#ifndef SQLDB_ODBC_SERVER_H
#define SQLDB_ODBC_SERVER_H

#include <sql.h>

#include <string>

#include <Poco/Data/Session.h>

#include "sessions/registry.h"

namespace vyx::database {

// The connection handle of an ODBC session; Poco::Exception "session is nullptr" for another one.
SQLHDBC odbc_connection_handle(Poco::Data::Session& session);

// The name of the database product an ODBC session is connected to ("PostgreSQL", "MariaDB",
// "SQLite", ...); empty for any other session and when the driver does not say.
std::string odbc_dbms_name(const DBSession& s);

// True when the ODBC session's server is PostgreSQL and its open transaction has failed: the
// server ignores every statement until the transaction ends, and ends it with a rollback even
// when asked to commit. Asked of the server (one statement that fails in such a transaction).
bool odbc_postgresql_transaction_failed(const DBSession& s);

}  // namespace vyx::database

#endif
