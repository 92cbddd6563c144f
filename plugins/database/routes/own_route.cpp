/*
 * Chooses between the PostgreSQL, MySQL and SQLite routes for a session and gives their results
 * one shape, a variant that later calls take apart again. The runs_on_own_route tests come first:
 * the running functions don't repeat them. BackgroundRoute does the same run on a worker thread,
 * under the session's lock.
 */
#include "routes/own_route.h"

#include <mutex>

namespace vyx::database {

bool runs_on_own_route(DBSession& s, const BindingList& bindings) {
    return (pg::connection_of(s) || my::connection_of(s)) && bindings.inputs_only();
}

bool runs_on_own_route(DBSession& s, const std::string& text, const BindingList& bindings) {
    return runs_on_own_route(s, bindings) || sqlite_pages_on_own_route(s, text, bindings);
}

bool sqlite_pages_on_own_route(DBSession& s, const std::string& text, const BindingList& bindings) {
    const sqlite::Connection c = sqlite::connection_of(s);
    return c && bindings.inputs_only() && sqlite::accepts(c, text, bindings);
}

RouteOutcome run_for_outputs(DBSession& s, const std::string& text, BindingList& bindings,
                             const std::vector<int>& read_as, const ColumnCheck& check) {
    // The last argument asks for paged reading, so the rows stay on the statement for RoutePages.
    return sqlite::execute(sqlite::connection_of(s), text, bindings, read_as, check, true);
}

RouteOutcome run_on_own_route(DBSession& s, const std::string& text, BindingList& bindings, bool paged,
                              const ColumnCheck& check) {
    if (const pg::Connection c = pg::connection_of(s)) {
        // pg::execute takes no check, so the count costs a separate request, made only when a
        // check is given. A check that throws keeps the statement from running.
        if (check) check(pg::result_columns(c, text));
        return pg::execute(c, text, bindings);
    }
    if (const sqlite::Connection c = sqlite::connection_of(s)) return sqlite::execute(c, text, bindings, {}, check, paged);
    // Whatever is neither PostgreSQL nor SQLite is taken as MySQL here, which holds only after
    // runs_on_own_route said true.
    return my::execute(my::connection_of(s), text, bindings, my::statement_cache(s), paged, check);
}

void columns_of(const RouteOutcome& o, std::vector<std::string>& names, std::vector<int>& types) {
    if (const auto* p = std::get_if<pg::Outcome>(&o)) {
        pg::columns_of(*p, names, types);
        return;
    }
    if (const auto* q = std::get_if<sqlite::Outcome>(&o)) {
        names = q->rows.names;
        types = q->rows.types;
        return;
    }
    const auto& m = std::get<my::Outcome>(o);
    names = m.names;
    types = m.types;
}

void outcome_to_table(VYX_State* L, const RouteOutcome& o, TObject* target, int case_mode,
                      const TextOptions& options) {
    if (const auto* p = std::get_if<pg::Outcome>(&o)) pg::outcome_to_table(L, *p, target, case_mode, options);
    else if (const auto* q = std::get_if<sqlite::Outcome>(&o)) sqlite::outcome_to_table(L, *q, target, case_mode, options);
    else my::outcome_to_table(L, std::get<my::Outcome>(o), target, case_mode, options);
}

// bindings is kept by reference and start_ keeps this, so both must outlive the run.
BackgroundRoute::BackgroundRoute(std::shared_ptr<DBSession> s, std::string text, BindingList& bindings)
    : session_(std::move(s)), text_(std::move(text)), bindings_(bindings), start_(this, &BackgroundRoute::run) {}

RouteOutcome BackgroundRoute::run() {
    // Held on the worker thread for the whole statement, so other holders of this lock wait until
    // it ends.
    std::lock_guard<std::recursive_mutex> guard(session_->lock);
    // SQLite: a statement with row limits leaves its rows on the statement, read only as far as the
    // wait hands them out
    const bool paged = bindings_.has_limits() && sqlite::connection_of(*session_);
    return run_on_own_route(*session_, text_, bindings_, paged);
}

}  // namespace vyx::database
