// dbi_exec and dbi_exec_direct.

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
#include "routes/odbc_cache.h"
#include "routes/odbc_data_sets.h"
#include "routes/odbc_server.h"
#include "routes/odbc_statement.h"
#include "routes/own_route.h"
#include "routes/pg_route.h"
#include "routes/route_pages.h"
#include "routes/sqlite_route.h"
#include "binding/sql_text.h"

namespace vyx::database {
namespace {

using Poco::Data::RecordSet;
using Poco::Data::Statement;

// A COMMIT statement (COMMIT, END) of a PostgreSQL transaction in which a statement failed: the
// server turns it into a rollback, which the drivers answer as a success. The transaction ends as
// the server would end it, by the library when it counts the transaction open (it opened it, or
// the driver opens them: autocommit off), so that it counts it ended, by the statement itself
// otherwise; and the commit fails, as dbi_commit's does.
void refuse_commit_of_failed_transaction(DBSession& s, const std::string& text) {
    if (!asks_commit(text)) return;
    const pg::Connection c = pg::connection_of(s);
    if (!(c ? pg::transaction_failed(c) : is_odbc_session(s) && odbc_postgresql_transaction_failed(s))) return;
    if (s.session->isTransaction() || (!c && !s.session->getFeature("autoCommit"))) {
        s.session->rollback();
    } else {
        Statement st = new_statement(*s.session);
        st << text;
        st.execute();
    }
    throw Poco::Data::DataException(std::string("[PostgreSQL]: ") + pg::kCommitRolledBack);
}

void execute_statement(VYX_State* L, DBSession& s, std::string text, TObject* args, int argc, TObject* result) {
    text = convert_sql_for_odbc(s, std::move(text));
    refuse_commit_of_failed_transaction(s, text);
    if (is_postgresql_session(s)) text = number_question_marks(text);
    MyBinder binder(L);
    binder.bulk = session_supports_bulk(s);
    binder.parse_argument_descriptors(argc, args);
    if (binder.named_mode) {
        binder.sql_parameter_names = find_named_parameters(text);
        if (connector_needs_rewrite(s)) text = rewrite_named_parameters(text, is_postgresql_session(s));
    }
    BindingList bindings;
    bindings.wide_text_as_utf8 = !is_odbc_session(s);
    binder.bind_arguments(s, bindings, argc, args);
    refuse_text_with_zero_bytes(s, bindings);
    const TextOptions options = binder.text_options();
    Hash* pair = VYX_ForceTable(L, result, 4);
    // Several statements in one text: every result they answer, read by the plug-in itself where
    // the database library would read only the first (ODBC) or mix them up (SQLite).
    const sqlite::Connection sc = sqlite::connection_of(s);
    // (the text is looked at first: SQLite's own reading of it costs a preparation)
    if ((sc || is_odbc_session(s)) && several_statements(text) && (!sc || sqlite::several_statements(sc, text))) {
        if (!binder.output_slots.empty() || bindings.has_extractions() || bindings.has_limits() || bindings.has_vectors())
            throw Poco::Data::DataException(
                "several statements in one text can't be combined with output variables, row limits or vectors");
        const DataSets results =
            sc ? sqlite::execute_statements(sc, text, bindings) : odbc::execute_data_sets(s, text, bindings);
        write_data_sets(L, results, binder, VYX_HashSetInt(L, pair, 1));
        return;
    }
    if (sc && pg::fits(bindings) && binder.output_slots.empty()) {
        sqlite::Columns columns;  // read only for "@meta" variables
        if (sqlite::execute(L, sc, text, bindings, VYX_HashSetInt(L, pair, 1), binder.upper_case_names, options,
                            binder.meta_variables.empty() ? nullptr : &columns)) {
            binder.column_meta_to_variable(columns.names, columns.types);
            return;
        }
    }
    const bool own_route = runs_on_own_route(s, bindings);
    const bool has_outputs = !binder.output_slots.empty();
    // a statement whose result columns can't fill the output variables is refused before it runs
    const ColumnCheck column_check = binder.output_column_check();
    // native SQLite: output variables and row limits too take the cells the route reads, as every
    // other statement of the session does (the library's extraction would wrap a value out of the
    // column's declared type, and fails on declared types it does not know)
    const bool sqlite_pages = sc && reads_pages(bindings, has_outputs) && sqlite_pages_on_own_route(s, text, bindings);
    if ((own_route && reads_pages(bindings, has_outputs)) || sqlite_pages) {
        // output variables and row limits applied to the rows the route read, as the library would
        const RowLimits limits = bindings.row_limits();
        RoutePages pages(sqlite_pages ? run_for_outputs(s, text, bindings, binder.output_read_codes(), column_check)
                                      : run_on_own_route(s, text, bindings, true, column_check));
        const DataSet page = pages.next(limits);
        write_page(L, page, pages.affected(), binder,
                   binder.output_slots.empty() ? VYX_HashSetInt(L, pair, 1) : nullptr);
        return;
    }
    if (const pg::Connection pgc = pg::connection_of(s); pgc && bindings.rows() <= 1 && own_route) {
        // one execution: its rows go straight into the result, one at a time
        std::vector<std::string> names;
        std::vector<int> types;
        pg::execute_into_table(L, pgc, text, bindings, VYX_HashSetInt(L, pair, 1), binder.upper_case_names, options,
                               &names, &types);
        binder.column_meta_to_variable(names, types);
        return;
    }
    if (own_route) {
        const RouteOutcome outcome = run_on_own_route(s, text, bindings);
        std::vector<std::string> names;
        std::vector<int> types;
        columns_of(outcome, names, types);
        binder.column_meta_to_variable(names, types);
        outcome_to_table(L, outcome, VYX_HashSetInt(L, pair, 1), binder.upper_case_names, options);
        return;
    }
    pg::refuse_repeated_run(s, bindings);
    if (MYSQL* c = my::connection_of(s)) my::refuse_unreadable_columns(c, text, column_check);
    if (const pg::Connection c = pg::connection_of(s); c && column_check) column_check(pg::result_columns(c, text));
    if (sc && column_check) column_check(sqlite::result_columns(sc, text));
    // ODBC: a statement kept from an earlier call of the same text runs without a new preparation
    std::optional<odbc::StatementLease> lease =
        binder.output_slots.empty() ? odbc::lease_statement(s, text, bindings) : std::nullopt;
    Statement st = lease ? lease->statement() : new_statement(*s.session, column_check);
    if (!lease) {
        st << text;
        bindings.apply(st);
    }
    const auto count = static_cast<int32_t>(st.execute(true));
    if (is_odbc_session(s) && st.dataSetCount() > 1) {
        try {
            while (st.previousDataSet() != 0) {
            }
        } catch (const Poco::Data::NoDataException&) {
        }
        Hash* sets = VYX_ForceTable(L, VYX_HashSetInt(L, pair, 1), 4);
        int32_t next_key = 0;
        for (std::size_t k = 0; k < st.dataSetCount(); ++k) {
            RecordSet rs(st);
            TObject* target = nullptr;
            if (k < binder.result_variables.size())
                target = binder.variable_cell(binder.result_variables[k].slot, binder.result_variables[k].base);
            else
                target = VYX_HashSetInt(L, sets, next_key++);
            if (target) record_set_to_table(L, count, rs, target, binder.upper_case_names, options);
            binder.column_meta_to_variable(rs);
            if (k + 1 < st.dataSetCount()) st.nextDataSet();
        }
        binder.store_named_output_parameters();
        return;
    }
    RecordSet rs(st);
    binder.column_meta_to_variable(rs);
    if (binder.output_slots.empty())
        record_set_to_table(L, count, rs, VYX_HashSetInt(L, pair, 1), binder.upper_case_names, options);
    if (binder.direct_outputs)
        binder.store_output_parameters(rs);
    else
        binder.record_set_to_variables(rs);
    binder.store_named_output_parameters();
    if (lease && rs.columnCount() == 0) lease->keep();
}

}  // namespace

int dbi_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    auto s = session_for_result(L, args, result);
    if (!s) return 1;
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    TObject listener_value;
    vyx_init_nil(&listener_value);
    bool ok = false;
    try {
        call_listener(L, kBeforeExecute, &args[0], &args[1], &listener_value);
        const std::string text = sql_text_of(&args[1]);
        auto guard = s->acquire(stop_query(L));
        execute_statement(L, *s, text, args + 2, argc - 2, result);
        ok = true;
    } catch (const Poco::Exception& e) {
        set_pair(L, result, 1, session_error_text(s.get(), exception_text(e)));
    } catch (const std::exception& e) {
        set_pair(L, result, 1, plain_error_text(e.what()));
    } catch (...) {
        set_pair(L, result, 1, "unknown error");
    }
    if (ok) {
        try {
            call_listener(L, kAfterExecute, &args[0], &args[1], &listener_value);
        } catch (...) {
        }
    }
    VYX_FreeObjectContent(L, &listener_value);
    return 1;
}

int dbi_exec_direct(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    auto s = session_for_result(L, args, result);
    if (!s) return 1;
    if (!is_mysql_session(*s) && !is_odbc_session(*s) && !is_postgresql_session(*s)) {
        set_pair(L, result, 1, "dbi_exec_direct only support mysql or ODBC or postgresql.");
        return 1;
    }
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    try {
        const std::string text = convert_sql_for_odbc(*s, sql_text_of(&args[1]));
        auto guard = s->acquire(stop_query(L));
        TextOptions options;
        options.release_nulls = false;
        if (BindingList none; runs_on_own_route(*s, none)) {
            // the own routes read every column type the server has (UUIDs, TIMESTAMP, LONGBLOB)
            outcome_to_table(L, run_on_own_route(*s, text, none), pair_slot(L, result, 1), 0, options);
            return 1;
        }
        Statement st = new_statement(*s->session);
        const auto count = static_cast<int32_t>(dbwrap::execute_direct(*s->session, st, text));
        RecordSet rs(st);
        record_set_to_table(L, count, rs, pair_slot(L, result, 1), 0, options);
    } catch (const Poco::Exception& e) {
        set_pair(L, result, 1, session_error_text(s.get(), exception_text(e)));
    } catch (const std::exception& e) {
        set_pair(L, result, 1, plain_error_text(e.what()));
    } catch (...) {
        set_pair(L, result, 1, "unknown error");
    }
    return 1;
}

}  // namespace vyx::database
