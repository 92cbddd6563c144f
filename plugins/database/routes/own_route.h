// Statements run on a session's own client connection instead of the database library's
// statements: native PostgreSQL sessions through libpq (pg_route.h), native MySQL sessions
// through the MariaDB client (my_route.h), native SQLite sessions on their sqlite3 handle
// (sqlite_route.h). Only statements whose bindings are all inputs run there; their output
// variables and row limits are applied to the rows read (route_pages.h).
#ifndef SQLDB_OWN_ROUTE_H
#define SQLDB_OWN_ROUTE_H

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <Poco/ActiveMethod.h>
#include <Poco/ActiveResult.h>

#include "binding/binding_list.h"
#include "routes/my_route.h"
#include "routes/pg_route.h"
#include "sessions/registry.h"
#include "routes/sqlite_route.h"
#include "binding/values.h"

namespace vyx::database {

using RouteOutcome = std::variant<pg::Outcome, my::Outcome, sqlite::Outcome>;

// True when s is a native PostgreSQL or MySQL session and the bindings are all inputs (output
// variables and row limits are for the caller to apply, see reads_pages).
bool runs_on_own_route(DBSession& s, const BindingList& bindings);
// As above, and for native SQLite sessions single statements whose parameters the bindings, all
// inputs, fill exactly.
bool runs_on_own_route(DBSession& s, const std::string& text, const BindingList& bindings);
// True when s is a native SQLite session and text a single statement whose parameters the
// bindings, all inputs, fill exactly (or a text SQLite refuses, which then fails on the route as
// it would elsewhere). Its output variables and row limits are then applied to the rows the route
// reads (run_for_outputs), as on the other own routes.
bool sqlite_pages_on_own_route(DBSession& s, const std::string& text, const BindingList& bindings);
// Runs such a statement on the SQLite route, columns read as read_as asks (sqlite::execute); check
// is told the count of its result columns before it runs. Its rows are left on the statement,
// read as RoutePages hands them out.
RouteOutcome run_for_outputs(DBSession& s, const std::string& text, BindingList& bindings,
                             const std::vector<int>& read_as, const ColumnCheck& check);
// True when the rows of a statement go to output variables or come in pages (row limits): read
// from its outcome through RoutePages then.
inline bool reads_pages(const BindingList& bindings, bool has_outputs) {
    return has_outputs || bindings.has_extractions() || bindings.has_limits();
}
// Runs text on the session's own route (the caller holds the session). Throws like the library.
// For RoutePages, paged: a MySQL result then stays on the client, a SQLite one on its statement,
// read a page at a time. check, when given, is told the count of the statement's result columns
// before it runs.
RouteOutcome run_on_own_route(DBSession& s, const std::string& text, BindingList& bindings, bool paged = false,
                              const ColumnCheck& check = {});

// Column names and type codes of the outcome's rows (empty when it has no columns).
void columns_of(const RouteOutcome& o, std::vector<std::string>& names, std::vector<int>& types);
// target becomes the affected count (no columns) or a table of rows keyed by column name.
void outcome_to_table(VYX_State* L, const RouteOutcome& o, TObject* target, int case_mode,
                      const TextOptions& options);

// One statement run on the own route on the database library's worker threads (an
// asynchronous statement). The session and the bindings must stay until it has finished.
class BackgroundRoute {
public:
    BackgroundRoute(std::shared_ptr<DBSession> s, std::string text, BindingList& bindings);
    Poco::ActiveResult<RouteOutcome> start() { return start_(); }

private:
    RouteOutcome run();

    std::shared_ptr<DBSession> session_;
    std::string text_;
    BindingList& bindings_;
    Poco::ActiveMethod<RouteOutcome, void, BackgroundRoute> start_;
};

}  // namespace vyx::database

#endif
