// A text of several statements on an ODBC session, run once on a statement handle of the plug-in's
// own: the database library reads only the first result of such a text, this reads every one.
#ifndef SQLDB_ODBC_DATA_SETS_H
#define SQLDB_ODBC_DATA_SETS_H

#include <string>

#include "binding/binding_list.h"
#include "binding/data_sets.h"
#include "sessions/registry.h"

namespace vyx::database::odbc {

// Runs text (already in the session's encoding) once with the bindings' single row of input
// values, and reads every result it answers. Throws the connector's exceptions.
DataSets execute_data_sets(DBSession& s, const std::string& text, BindingList& bindings);

}  // namespace vyx::database::odbc

#endif
