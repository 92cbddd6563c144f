// The "dbisession" object type.
#ifndef SQLDB_SESSION_VALUE_H
#define SQLDB_SESSION_VALUE_H

namespace vyx::database {

void session_type_register();

}  // namespace vyx::database

#endif
