// Statements of the plug-in: on ODBC sessions a statement whose result columns read correctly
// whatever the session's extraction mode.
#ifndef SQLDB_ODBC_STATEMENT_H
#define SQLDB_ODBC_STATEMENT_H

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

namespace sqldb {

// A new statement on session. On ODBC sessions, binary large-object columns are read in chunks
// (the connector's own reader answers them empty when values are fetched one by one) and GUID
// columns keep their byte order; on every other connector, the connector's own statement.
Poco::Data::Statement new_statement(Poco::Data::Session& session);

}  // namespace sqldb

#endif
