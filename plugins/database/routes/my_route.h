// Statements of native MariaDB/MySQL sessions run on the session's own client connection.
//
// Why: the database library's MySQL connector reads result columns into buffers sized from the
// column's declared length, so a LONGTEXT, LONGBLOB or JSON column (declared 4 GiB long) ends the
// process when a row is read, and it refuses TIMESTAMP, BIT and YEAR columns ("unknown field
// type"), so no statement can read such a table; and it takes the column types from the
// preparation, where a column made of a parameter (`select ? as a`) has no type yet ("unknown
// field type"). Statements whose bindings are all inputs run here instead: prepared on the
// server, one execution per row of parameters, and their rows read with the column types of the
// execution into buffers sized from the values themselves (their output variables and row limits
// are applied to the rows read). Columns keep the connector's own type mapping
// (TEXT reads as a binary value, DECIMAL as a double, ...); TIMESTAMP reads as a date-time with
// its milliseconds, BIT as an unsigned integer and YEAR as an unsigned 16-bit integer.
#ifndef SQLDB_MY_ROUTE_H
#define SQLDB_MY_ROUTE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <mysql/mysql.h>

#include "binding/binding_list.h"
#include "sessions/registry.h"
#include "binding/values.h"

namespace vyx::database::my {

// The client connection of a native MySQL session; null for any other session. Used under the
// session's lock, like every use of a session.
MYSQL* connection_of(DBSession& s);

// A result the client holds, its rows read as they are asked for (my_route.cpp).
class StoredRows;

// What one execution gave: the columns and rows of its result (when it has columns) and the rows
// written.
struct Outcome {
    bool has_columns = false;
    std::vector<std::string> names;
    std::vector<int> types;  // column type codes
    std::vector<std::vector<Poco::Dynamic::Var>> rows;
    int64_t affected = 0;
    // A result left unread by execute (rows then stays empty): read with read_unread.
    std::shared_ptr<StoredRows> unread;
};

// Statements kept prepared on a session's connection (my_route.cpp).
class StatementCache;
// The session's kept statements, made for its present connection; null for a session that is
// not a native MySQL one. Used under the session's lock.
StatementCache* statement_cache(DBSession& s);

// Runs sql once per row of the bindings; each row commits on its own outside a transaction and
// the first failing row stops the run (rows before it stay written). With `kept`, a statement
// kept from an earlier run of the same text runs without a new preparation, and this run's
// statement, when it has no result columns, is kept after it succeeded. Throws Poco::Data::DataException with the server's
// message, NotConnectedException when the connection is gone. check, when given, is told the
// count of result columns of the prepared statement before it runs.
Outcome execute(MYSQL* conn, const std::string& sql, BindingList& bindings, StatementCache* kept = nullptr,
                bool leave_unread = false, const ColumnCheck& check = {});
// With leave_unread, a run with one row of bindings that answers a single result with columns
// leaves its rows on the client (o.unread), read a page at a time: the rows left unread at first,
// and the next of them, at most count, appended to rows.
std::size_t unread_rows(const Outcome& o);
void read_unread(Outcome& o, std::size_t count, std::vector<std::vector<Poco::Dynamic::Var>>& rows);

// target becomes the affected count (no columns) or a table of rows keyed by column name.
void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode, const TextOptions& options);


// For statements that must go through the database library (bindings that are not inputs):
// throws Poco::Data::DataException, before anything runs, when the result has a column the
// library's reader would end the process on (LONGTEXT, LONGBLOB, JSON). check, when given, is
// told the count of result columns first.
void refuse_unreadable_columns(MYSQL* conn, const std::string& sql, const ColumnCheck& check = {});

}  // namespace vyx::database::my

#endif
