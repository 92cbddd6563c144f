// Statements of native SQLite sessions run on the session's own sqlite3 handle, their rows read
// straight into host values. A column with a declared type reads as the database library types
// it; a column without one (expressions, aggregates, untyped columns) and a declared type the
// library does not know read as the value each cell holds: integer, real, text, blob or NULL.
#ifndef SQLDB_SQLITE_ROUTE_H
#define SQLDB_SQLITE_ROUTE_H

#include <string>
#include <vector>

#include "binding_list.h"
#include "registry.h"
#include "values.h"

struct sqlite3;

namespace sqldb::sqlite {

struct Connection {
    sqlite3* db = nullptr;
    explicit operator bool() const { return db != nullptr; }
};
// The handle of a native SQLite session; null for any other session.
Connection connection_of(DBSession& s);

// The column names and type codes of a result (-1: typed by value; the first row's value when
// there is one).
struct Columns {
    std::vector<std::string> names;
    std::vector<int> types;
};

// Runs sql once per row of the bindings when it is a single statement whose parameters the
// bindings fill exactly; answers false, running nothing, otherwise (the caller runs it through
// the database library). target becomes the rows of every run (a statement with result columns)
// or the changes summed. The first failing run stops the rest; runs before it stay.
bool execute(VYX_State* L, const Connection& c, const std::string& sql, BindingList& bindings, TObject* target,
             int case_mode, const TextOptions& options, Columns* columns);

}  // namespace sqldb::sqlite

#endif
