// Statements of native PostgreSQL sessions run on the session's own libpq connection.
//
// Why: the database library's PostgreSQL statement frees its previous result when it runs again
// and keeps the freed pointer when that run fails, so a statement that succeeded once and then
// fails (a vector whose second row breaks a key, a prepared statement run a second time) frees
// the same result again when it is destroyed, and the process aborts. The plug-in therefore never
// runs one of the library's PostgreSQL statements more than once: statements whose bindings are
// all inputs run here, one round trip per execution (their output variables and row limits are
// applied to the rows read), and the library's own statements are used only for single
// executions.
#ifndef SQLDB_PG_ROUTE_H
#define SQLDB_PG_ROUTE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Mutex.h>
#include <libpq-fe.h>

#include "binding/binding_list.h"
#include "binding/data_sets.h"
#include "common.h"
#include "sessions/registry.h"
#include "binding/values.h"

namespace vyx::database::pg {

// The libpq connection of a native PostgreSQL session and the lock the connector guards it
// with; both null for any other session.
struct Connection {
    PGconn* conn = nullptr;
    Poco::FastMutex* mutex = nullptr;
    explicit operator bool() const { return conn != nullptr; }
};
Connection connection_of(DBSession& s);

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// What one execution gave: the row sets (results with columns) and the rows written.
struct Outcome {
    std::vector<Result> row_sets;
    int64_t affected = 0;
};

// Runs sql once per row of the bindings. Outside a transaction every row commits on its own and
// the first failing row stops the run (rows before it stay written); inside one the rows go to
// the server in pipelined groups. Throws Poco::Data::DataException with the server's message.
Outcome execute(const Connection& c, const std::string& sql, BindingList& bindings);

// The count of result columns of sql, asked of the server (its unnamed statement prepared and
// described) without running it. Throws like execute when the server refuses the text.
std::size_t result_columns(const Connection& c, const std::string& sql);

// Runs sql once with the single row of bindings (rows() <= 1) and reads the rows one at a time
// straight into target (a table of rows keyed by column name), so the whole result is never held
// twice; target becomes the affected count when the statement has no result columns. The names
// and type codes of the result columns go to columns when given.
void execute_into_table(VYX_State* L, const Connection& c, const std::string& sql, BindingList& bindings,
                        TObject* target, int case_mode, const TextOptions& options,
                        std::vector<std::string>* names = nullptr, std::vector<int>* types = nullptr);

// The column names and column type codes of the first row set (empty when none has columns).
void columns_of(const Outcome& o, std::vector<std::string>& names, std::vector<int>& types);
// The rows of every row set of the outcome.
std::size_t row_count(const Outcome& o);
// Rows [first, first + count) of the outcome's row sets as cells, each with the type code it reads
// as (a date or time the server wrote in a form no date holds: its text, code 11).
void append_cells(const Outcome& o, std::size_t first, std::size_t count, std::vector<std::vector<DataSet::Cell>>& rows);

// target becomes the affected count (no columns) or a table of rows keyed by column name.
void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode,
                      const TextOptions& options);

// True when the bindings can run here: inputs only, no output targets, no row limits.
bool fits(const BindingList& bindings);
// True when the session's open transaction has failed: the server ignores every statement until
// it ends, and ends it with a rollback even when asked to commit.
bool transaction_failed(const Connection& c);
// The failure of a commit that the server turned into a rollback (a statement in the transaction
// failed), by dbi_commit or by a COMMIT statement.
inline constexpr const char* kCommitRolledBack =
    "the transaction was rolled back, not committed: a statement in it failed";
// True when the connection has no transaction open (the server ended it).
bool transaction_idle(const Connection& c);

// Statements that do not fit run through the database library, which must never run them more
// than once on PostgreSQL: vectors there are refused with a message.
void refuse_repeated_run(DBSession& s, const BindingList& bindings);

}  // namespace vyx::database::pg

#endif
