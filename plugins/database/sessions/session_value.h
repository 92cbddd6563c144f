// The "dbisession" object type.
#ifndef SQLDB_SESSION_VALUE_H
#define SQLDB_SESSION_VALUE_H

namespace sqldb {

void session_type_register();

}  // namespace sqldb

#endif
