// Statements of native SQLite sessions run on the session's own sqlite3 handle, their rows read
// straight into host values. A column with a declared type reads as the database library types
// it; a column without one (expressions, aggregates, untyped columns) and a declared type the
// library does not know read as the value each cell holds: integer, real, text, blob or NULL.
#ifndef SQLDB_SQLITE_ROUTE_H
#define SQLDB_SQLITE_ROUTE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/binding_list.h"
#include "binding/data_sets.h"
#include "sessions/registry.h"
#include "binding/values.h"

struct sqlite3;

namespace vyx::database::sqlite {

class StatementCache;

struct Connection {
    sqlite3* db = nullptr;
    // Single statements are kept prepared here after they ran (the most recent 128, selects
    // included) and reused by the next run of the same text.
    StatementCache* cache = nullptr;
    explicit operator bool() const { return db != nullptr; }
};
// The handle of a native SQLite session, with the session's statement cache; null for any other
// session. The caller holds the session.
Connection connection_of(DBSession& s);

// The column names and type codes of a result (-1: typed by value; the first row's value when
// there is one).
struct Columns {
    std::vector<std::string> names;
    std::vector<int> types;
};

// True when sql is a single statement whose parameters the bindings fill exactly (what the two
// execute functions below run).
bool accepts(const Connection& c, const std::string& sql, const BindingList& bindings);

// Runs sql once per row of the bindings when it is a single statement whose parameters the
// bindings fill exactly; answers false, running nothing, otherwise (the caller runs it through
// the database library). target becomes the rows of every run (a statement with result columns)
// or the changes summed. The first failing run stops the rest; runs before it stay.
bool execute(VYX_State* L, const Connection& c, const std::string& sql, BindingList& bindings, TObject* target,
             int case_mode, const TextOptions& options, Columns* columns);

// The count of result columns of sql's first statement, prepared but not run. Throws like
// execute when SQLite refuses the text.
std::size_t result_columns(const Connection& c, const std::string& sql);

// True when sql holds more than one statement (comments and separators after the first do not
// count).
bool several_statements(const Connection& c, const std::string& sql);
// Runs the statements of sql one after the other, each with as many of the bindings' values (one
// row of them), in order, as it has parameters; reads the rows of every statement that answers
// some. Throws like the library; statements run before a failing one stay done, and the message
// then names the failing statement and what ran before it. A wrong count of parameters is refused
// before anything runs when every statement prepares beforehand. The text ends at a zero byte.
DataSets execute_statements(const Connection& c, const std::string& sql, BindingList& bindings);

class Cursor;

// What one execution gave, held until it is read (an asynchronous statement): its columns and the
// cells of every row (each cell with the type code it reads as; an empty value is NULL), or the
// rows changed.
struct Outcome {
    bool has_columns = false;
    DataSet rows;  // names, types for column descriptions, rows
    int64_t affected = 0;
    // A result left on its statement (rows.rows then stays empty): read with read_unread.
    std::shared_ptr<Cursor> unread;
};
// As execute above, keeping the rows; only for statements accepts() takes. A column c for which
// read_as[c] is a date, time or timestamp code (15, 16, 17) is read as that type, whatever it is
// declared as: SQLite keeps those as text, parsed as the library parses it (output variables of
// those types read their column so). check, when given, is told the count of result columns
// before anything runs. With leave_unread, a statement with result columns run with one row of
// bindings leaves its rows on the statement, read a page at a time with read_unread (row limits:
// a page costs the rows it hands out, whatever the result's size). The statement then stays open,
// its read going on, until the rows are all read, finish_unread or the outcome goes.
Outcome execute(const Connection& c, const std::string& sql, BindingList& bindings,
                const std::vector<int>& read_as = {}, const ColumnCheck& check = {}, bool leave_unread = false);
// True while rows left on the statement are still to be read.
bool rows_left(const Outcome& o);
// Appends the next rows left on the statement, at most count (fewer when the result ends). A
// failing step throws, and ends the reading.
void read_unread(Outcome& o, std::size_t count, std::vector<std::vector<DataSet::Cell>>& rows);
// Ends the reading of the rows left on the statement.
void finish_unread(Outcome& o);
// target becomes the affected count (no columns) or a table of rows keyed by column name.
void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode, const TextOptions& options);

}  // namespace vyx::database::sqlite

#endif
