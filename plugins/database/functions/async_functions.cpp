// dbi_exec_async / dbi_wait and the prepared statements dbi_stmt, dbi_stmt_exec, dbi_stmt_done,
// dbi_stmt_close.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <Poco/Data/DataException.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

#include "binding/binder.h"
#include "binding/data_sets.h"
#include "binding/zero_bytes.h"
#include "common.h"
#include "binding/execution.h"
#include "functions/functions.h"
#include "routes/odbc_statement.h"
#include "routes/own_route.h"
#include "routes/pg_route.h"
#include "routes/route_pages.h"
#include "routes/sqlite_route.h"
#include "binding/sql_text.h"
#include "sessions/statement_interrupt.h"

namespace vyx::database {

// A statement running on the database library's worker, with what its bindings refer to.
// Members are destroyed in reverse order: statement first, then binder, then session.
struct WaitItem : dbwrap::PendingWork {
    std::string owner;  // host user that started it
    std::shared_ptr<DBSession> session;
    std::unique_ptr<MyBinder> binder;
    BindingList bindings;
    std::optional<Poco::Data::Session> made_on;  // the connection of the statement, which outlives it
    std::unique_ptr<Poco::Data::Statement> statement;
    // A statement on the session's own route: run on the library's workers, then its rows.
    std::unique_ptr<BackgroundRoute> background;
    std::optional<Poco::ActiveResult<RouteOutcome>> running;
    std::optional<RouteOutcome> outcome;
    std::mutex turn_mutex;
    std::condition_variable turn_free;
    bool turn_taken = false;
    // The outcome, once the statement has finished (read and written by the waiter whose turn it is).
    bool finished = false;
    int32_t count = 0;
    std::optional<std::string> error;

    // How long a wait lasts before it looks at the caller's stop request again.
    static constexpr long kWaitSliceMs = 20;

    // One waiter at a time: the turn is taken before the outcome is waited for or read.
    // Another waiter waits for its turn, looking at stopped(); false when asked to stop first.
    bool take_turn(const dbwrap::StopQuery& stopped) {
        std::unique_lock<std::mutex> guard(turn_mutex);
        while (turn_taken) {
            if (stopped && stopped()) return false;
            turn_free.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
        }
        turn_taken = true;
        return true;
    }
    void give_turn() {
        {
            std::lock_guard<std::mutex> guard(turn_mutex);
            turn_taken = false;
        }
        turn_free.notify_one();
    }
    struct Turn {
        WaitItem& item;
        ~Turn() { item.give_turn(); }
    };

    // Waits up to timeout_ms (negative: no limit), in slices between which it looks at
    // stopped(). Poco::TimeoutException when the statement still runs at the time limit,
    // dbwrap::WaitStopped when asked to stop first; the statement goes on in both cases.
    void wait_locked(long timeout_ms, const dbwrap::StopQuery& stopped) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (;;) {
            long slice = kWaitSliceMs;
            if (timeout_ms >= 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                slice = std::clamp<long>(timeout_ms - static_cast<long>(spent.count()), 0, kWaitSliceMs);
            }
            if (wait_slice(slice)) return;
            if (timeout_ms >= 0 && Clock::now() - start >= std::chrono::milliseconds(timeout_ms))
                throw Poco::TimeoutException("Statement timed out.");
            if (stopped && stopped()) throw dbwrap::WaitStopped();
        }
    }

    bool finish(const dbwrap::StopQuery& stopped) noexcept override {
        try {
            if (!take_turn(stopped)) return false;
            Turn turn{*this};
            wait_locked(-1, stopped);
            return true;
        } catch (const dbwrap::WaitStopped&) {
            return false;
        } catch (...) {
            return true;
        }
    }

    // Waits up to ms for the statement; true once it has finished (its outcome recorded).
    bool wait_slice(long ms) {
        if (finished) return true;
        if (running) {
            if (!running->tryWait(ms)) return false;
            if (running->failed()) error = exception_text(*running->exception());
            else outcome = std::move(running->data());
            finished = true;
            return true;
        }
        if (!statement) return true;
        try {
            count = static_cast<int32_t>(statement->wait(ms));
        } catch (const Poco::TimeoutException&) {
            // Still running. (A failure of the statement itself is rethrown by the library as
            // a plain Poco::Exception copy, never as this type.)
            return false;
        } catch (const Poco::Exception& e) {
            error = exception_text(e);
        } catch (const std::exception& e) {
            error = e.what();
        }
        finished = true;
        return true;
    }

    ~WaitItem() override {
        if (running) running->wait();  // never leave a worker reading freed bindings
        if (statement) {
            try {
                statement->wait();  // never leave the worker reading freed bindings
            } catch (...) {
            }
        }
        statement.reset();
    }
};

struct PreparedStmt {
    std::string owner;  // host user that prepared it
    std::shared_ptr<DBSession> session;
    std::unique_ptr<MyBinder> binder;
    BindingList bindings;
    std::string text;
    std::optional<Poco::Data::Session> made_on;  // the connection of the statement, which outlives it
    std::unique_ptr<Poco::Data::Statement> statement;
    bool ran = false;        // the statement has been executed
    bool route_ran = false;  // run on the own route, which delivers everything each time
    // The rows of the last run on the own route not yet handed out (row limits).
    std::optional<RoutePages> pages;
    unsigned connection = 0;  // the session's reconnect count when the statement was made
    std::mutex lock;  // one execution at a time
};

namespace {

using Poco::Data::RecordSet;
using Poco::Data::Statement;

// Binds the arguments into bindings and answers a statement over them (not executed).
std::unique_ptr<Statement> prepare(VYX_State* L, DBSession& s, const std::string& text, TObject* args, int argc,
                                   std::unique_ptr<MyBinder>& binder, BindingList& bindings, bool async) {
    binder = std::make_unique<MyBinder>(L);
    binder->parse_argument_descriptors(argc, args);
    bindings.wide_text_as_utf8 = !is_odbc_session(s);
    binder->bind_arguments(s, bindings, argc, args);
    refuse_text_with_zero_bytes(s, bindings);
    // the database library mixes up the results of several SQLite statements
    if (const sqlite::Connection sc = sqlite::connection_of(s);
        sc && several_statements(text) && sqlite::several_statements(sc, text))
        throw Poco::Data::DataException("several statements in one text run only through dbi_exec on SQLite");
    // (an asynchronous statement's output variables are never written)
    auto st = std::make_unique<Statement>(new_statement(*s.session, async ? ColumnCheck() : binder->output_column_check()));
    if (async) st->setAsync(true);
    *st << text;
    bindings.apply(*st);
    return st;
}

// Asynchronous statements still running when the process ends are interrupted where the
// session's client allows it, so that the exit does not wait for them (the database library's
// worker threads are joined then). The handler is registered after the first statement has
// started the library's workers, so it runs before they are joined.
void interrupt_statements_at_exit() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit([] {
            for (const auto& item : wait_items_all())
                if (item->session) interrupt_running_statement(*item->session);
        });
    });
}

std::string key_of(const TObject* v) { return VYX_AsString(v); }

// Keys are predictable: another user's entries are answered as unknown.
template <class T>
std::shared_ptr<T> owned(VYX_State* L, std::shared_ptr<T> entry) {
    if (entry && entry->owner != calling_user(L)) return nullptr;
    return entry;
}

// The result made a table and the caller's prepared statement named by args[0]; without one,
// [1, "can't found db session"] is written and null answered.
std::shared_ptr<PreparedStmt> statement_for_result(VYX_State* L, TObject* args, TObject* result) {
    VYX_ForceTable(L, result, 4);
    auto stmt = owned(L, statement_find(key_of(&args[0])));
    if (!stmt) set_pair(L, result, 1, kNoSession);
    return stmt;
}

}  // namespace

int dbi_exec_async(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    auto s = session_for_result(L, args, result);
    if (!s) return 1;
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    try {
        auto item = std::make_shared<WaitItem>();
        item->owner = calling_user(L);
        item->session = s;
        {
            auto guard = s->acquire(stop_query(L));
            const std::string text = convert_sql_for_odbc(*s, sql_text_of(&args[1]));
            item->made_on = *s->session;
            item->statement = prepare(L, *s, text, args + 2, argc - 2, item->binder, item->bindings, true);
            if (runs_on_own_route(*s, text, item->bindings)) {
                // on the library's workers, through the session's own connection
                item->bindings.row_limits();  // limits that can't hold fail before anything runs
                item->statement.reset();
                item->background = std::make_unique<BackgroundRoute>(s, text, item->bindings);
                item->running = item->background->start();
                s->add_pending(item);  // later uses of the session wait for it
            } else {
                pg::refuse_repeated_run(*s, item->bindings);
                if (MYSQL* c = my::connection_of(*s)) my::refuse_unreadable_columns(c, text);
                item->statement->execute(true);
                s->add_pending(item);  // later uses of the session wait for it
            }
        }
        const std::string key = wait_item_register(item);
        interrupt_statements_at_exit();
        VYX_SetString(L, pair_slot(L, result, 1), key.c_str());
    } catch (const Poco::Exception& e) {
        set_pair(L, result, 1, session_error_text(s.get(), exception_text(e)));
    } catch (const std::exception& e) {
        set_pair(L, result, 1, plain_error_text(e.what()));
    }
    return 1;
}

int dbi_wait(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
    if (argc > 1 && !VYX_NumberCheck(&args[1])) return 0;
    const std::string key = key_of(&args[0]);
    auto item = owned(L, wait_item_find(key));
    if (!item) return 1;
    const long timeout = argc > 1 ? static_cast<long>(VYX_AsInt(&args[1])) : -1L;
    VYX_ForceTable(L, result, 4);
    const dbwrap::StopQuery stopped = stop_query(L);
    if (!item->take_turn(stopped)) {
        set_pair(L, result, -1, dbwrap::WaitStopped().message());
        return 1;
    }
    WaitItem::Turn turn{*item};
    try {
        item->wait_locked(timeout, stopped);
        if (item->error) {
            set_pair(L, result, 1, session_error_text(item->session.get(), *item->error));
            wait_item_remove(key);
            return 1;
        }
        std::lock_guard<std::recursive_mutex> session_guard(item->session->lock);
        VYX_SetInt(L, pair_slot(L, result, 0), 0);
        if (item->outcome && item->bindings.has_limits()) {
            // the first rows, as many as the limits give (output variables are not written here)
            RoutePages pages(std::move(*item->outcome));
            const DataSet page = pages.next(item->bindings.row_limits());
            rows_or_count_to_table(L, page, pages.affected(), pair_slot(L, result, 1),
                                   item->binder->upper_case_names, item->binder->text_options());
        } else if (item->outcome) {
            outcome_to_table(L, *item->outcome, pair_slot(L, result, 1), item->binder->upper_case_names,
                             item->binder->text_options());
        } else {
            RecordSet rs(*item->statement);
            record_set_to_table(L, item->count, rs, pair_slot(L, result, 1), item->binder->upper_case_names,
                                item->binder->text_options());
        }
        wait_item_remove(key);
    } catch (const Poco::TimeoutException& e) {
        set_pair(L, result, -1, exception_text(e));  // the item stays: a later wait tries again
    } catch (const dbwrap::WaitStopped& e) {
        set_pair(L, result, -1, exception_text(e));  // the item stays, as after a time-out
    } catch (const Poco::Exception& e) {
        set_pair(L, result, 1, session_error_text(item->session.get(), exception_text(e)));
        wait_item_remove(key);
    } catch (const std::exception& e) {
        set_pair(L, result, 1, plain_error_text(e.what()));
        wait_item_remove(key);
    }
    return 1;
}

int dbi_stmt(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    auto s = session_for_result(L, args, result);
    if (!s) return 1;
    with_session_failure_pair(L, result, s.get(), [&] {
        auto stmt = std::make_shared<PreparedStmt>();
        stmt->owner = calling_user(L);
        stmt->session = s;
        {
            auto guard = s->acquire(stop_query(L));
            stmt->text = convert_sql_for_odbc(*s, sql_text_of(&args[1]));
            stmt->made_on = *s->session;
            stmt->statement = prepare(L, *s, stmt->text, args + 2, argc - 2, stmt->binder, stmt->bindings, false);
            stmt->connection = s->reconnects;
            if (!runs_on_own_route(*s, stmt->bindings)) {
                pg::refuse_repeated_run(*s, stmt->bindings);
                const ColumnCheck check = stmt->binder->output_column_check();
                if (MYSQL* c = my::connection_of(*s)) my::refuse_unreadable_columns(c, stmt->text, check);
                if (const pg::Connection c = pg::connection_of(*s); c && check) check(pg::result_columns(c, stmt->text));
            }
        }
        const std::string key = statement_register(stmt);
        set_pair(L, result, 0, key);
    });
    return 1;
}

int dbi_stmt_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
    auto stmt = statement_for_result(L, args, result);
    if (!stmt) return 1;
    std::lock_guard<std::mutex> guard(stmt->lock);
    with_session_failure_pair(L, result, stmt->session.get(), [&] {
        auto session_guard = stmt->session->acquire(stop_query(L));
        DBSession& session = *stmt->session;
        MyBinder& binder = *stmt->binder;
        const bool has_outputs = !binder.output_slots.empty();
        // native SQLite: output variables and row limits as in dbi_exec
        const bool sqlite_pages = sqlite::connection_of(session) && reads_pages(stmt->bindings, has_outputs) &&
                                  sqlite_pages_on_own_route(session, stmt->text, stmt->bindings);
        if ((runs_on_own_route(session, stmt->bindings) && reads_pages(stmt->bindings, has_outputs)) || sqlite_pages) {
            // the next rows of the last run as the limits give them, a new run once all are out;
            // output variables written from them as the library would
            const RowLimits limits = stmt->bindings.row_limits();
            if (!stmt->pages || stmt->pages->done()) {
                stmt->pages.reset();
                const ColumnCheck check = binder.output_column_check();
                stmt->pages.emplace(
                    sqlite_pages ? run_for_outputs(session, stmt->text, stmt->bindings, binder.output_read_codes(), check)
                                 : run_on_own_route(session, stmt->text, stmt->bindings, true, check));
            }
            stmt->route_ran = true;
            VYX_SetInt(L, pair_slot(L, result, 0), 0);
            const DataSet page = stmt->pages->next(limits);
            write_page(L, page, stmt->pages->affected(), binder,
                       binder.output_slots.empty() ? pair_slot(L, result, 1) : nullptr);
            return;
        }
        if (runs_on_own_route(session, stmt->bindings)) {
            const RouteOutcome outcome = run_on_own_route(session, stmt->text, stmt->bindings);
            stmt->route_ran = true;
            std::vector<std::string> names;
            std::vector<int> types;
            columns_of(outcome, names, types);
            binder.column_meta_to_variable(names, types);
            VYX_SetInt(L, pair_slot(L, result, 0), 0);
            outcome_to_table(L, outcome, pair_slot(L, result, 1), binder.upper_case_names, binder.text_options());
            return;
        }
        if (const sqlite::Connection sc = sqlite::connection_of(session);
            sc && pg::fits(stmt->bindings) && binder.output_slots.empty()) {
            sqlite::Columns columns;
            if (sqlite::execute(L, sc, stmt->text, stmt->bindings, pair_slot(L, result, 1), binder.upper_case_names,
                                binder.text_options(), &columns)) {
                stmt->route_ran = true;
                binder.column_meta_to_variable(columns.names, columns.types);
                VYX_SetInt(L, pair_slot(L, result, 0), 0);
                return;
            }
        }
        auto make_fresh = [&] {
            stmt->connection = session.reconnects;
            auto fresh = std::make_unique<Statement>(new_statement(*session.session, binder.output_column_check()));
            *fresh << stmt->text;
            stmt->bindings.apply(*fresh);
            stmt->statement = std::move(fresh);
            stmt->made_on = *session.session;
        };
        // A PostgreSQL statement of the library never runs twice, and a statement made on a
        // connection that has since died can't run on the new one: a fresh one takes the same
        // bindings.
        if ((stmt->ran && pg::connection_of(session) && stmt->statement->done()) ||
            stmt->connection != session.reconnects)
            make_fresh();
        // a native SQLite statement the library runs: its columns asked of SQLite, as on the route
        if (const sqlite::Connection sc = sqlite::connection_of(session))
            if (const ColumnCheck check = binder.output_column_check()) check(sqlite::result_columns(sc, stmt->text));
        stmt->ran = true;
        int32_t count = 0;
        try {
            binder.clear_vector_targets();
            count = static_cast<int32_t>(stmt->statement->execute(true));
        } catch (const Poco::Exception&) {
            // An ODBC statement whose run failed may have left the driver in the middle of a result
            // (MariaDB's, when the table changed since the preparation): it goes at once, which
            // ends what the connection still expects of it, and a fresh one takes its place.
            if (is_odbc_session(session)) make_fresh();
            throw;
        }
        RecordSet rs(*stmt->statement);
        binder.column_meta_to_variable(rs);
        VYX_SetInt(L, pair_slot(L, result, 0), 0);
        if (binder.output_slots.empty())
            record_set_to_table(L, count, rs, pair_slot(L, result, 1), binder.upper_case_names,
                                binder.text_options());
        if (binder.direct_outputs)
            binder.store_output_parameters(rs);
        else
            binder.record_set_to_variables(rs);
    });
    return 1;
}

int dbi_stmt_done(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
    auto stmt = statement_for_result(L, args, result);
    if (!stmt) return 1;
    std::lock_guard<std::mutex> guard(stmt->lock);
    try {
        const bool done = stmt->route_ran ? !stmt->pages || stmt->pages->done() : stmt->statement->done();
        set_pair_int(L, result, 0, done ? 1 : 0);
    } catch (const Poco::Exception& e) {
        set_pair(L, result, error_code(e), session_error_text(stmt->session.get(), exception_text(e)));
    }
    return 1;
}

int dbi_stmt_close(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
    const std::string key = key_of(&args[0]);
    if (owned(L, statement_find(key))) statement_remove(key);
    VYX_SetInt(L, result, 1);
    return 1;
}

}  // namespace vyx::database
