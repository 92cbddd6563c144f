#include "routes/sqlite_route.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Extractor.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/DateTime.h>
#include <sqlite3.h>

#include "binding/execution.h"
#include "common.h"
#include "routes/kept_by_text.h"

#include <fmt/format.h>

namespace vyx::database::sqlite {

// Prepared statements kept for the next run of the same text (the most recent 128 single
// statements, selects included), with the result columns as they were last read. SQLite prepares
// a kept statement again by itself when the schema changed; its columns are then read again (see
// Run), so a kept statement answers exactly what a fresh preparation would. A statement is taken
// out while it runs, so a nested run of the same text prepares its own.
struct KeptStatement {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> names;
    std::vector<int> codes;
    int reprepares = -1;  // the statement's count of new preparations when its columns were read; -1: never
    std::unique_ptr<HostKeys> keys;  // the columns as row keys, made by the last run that built rows
    Poco::SharedPtr<Poco::Data::AbstractBinder> binder;  // binds this statement's parameters
};

struct FinalizeStatement {
    void operator()(KeptStatement& e) const { sqlite3_finalize(e.stmt); }
};

class StatementCache : public dbwrap::ConnectionCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    sqlite3* db() const { return db_; }

    // The kept statement of the text, now the caller's; one without a statement when there is none.
    KeptStatement take(const std::string& sql) {
        std::optional<KeptStatement> kept = kept_.take(sql);
        return kept ? std::move(*kept) : KeptStatement{};
    }
    // Keeps a statement that has been reset and cleared.
    void give(KeptStatement kept) { kept_.give(std::move(kept)); }

private:
    sqlite3* db_;
    KeptByText<KeptStatement, FinalizeStatement> kept_{128};
};

namespace {

using Poco::Data::SQLite::Utility;

// Code of a column typed by the value each cell holds.
constexpr int kByValue = -1;

// Rows written by the statement that has just finished, the total count of changes having been
// total_before when it started. The count of the last statement (sqlite3_changes) is that of the
// last INSERT, UPDATE or DELETE, also after a statement that writes no rows (CREATE, DROP,
// BEGIN, PRAGMA ...); those leave the total as it was.
int64_t rows_written(sqlite3* db, sqlite3_int64 total_before) {
    return sqlite3_total_changes64(db) != total_before ? sqlite3_changes64(db) : 0;
}

// Only space, comments and statement separators after the statement.
bool only_separators(const char* tail) {
    while (tail && *tail) {
        if (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';') {
            ++tail;
        } else if (tail[0] == '-' && tail[1] == '-') {
            while (*tail && *tail != '\n') ++tail;
        } else if (tail[0] == '/' && tail[1] == '*') {
            const char* end = std::strstr(tail + 2, "*/");
            if (!end) return true;  // an unterminated comment runs to the end
            tail = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// The column's type code as the database library gives it for its declared type; kByValue for
// none and for declared types the library does not know.
int declared_code(sqlite3_stmt* stmt, int c) {
    if (!sqlite3_column_decltype(stmt, c)) return kByValue;
    try {
        return static_cast<int>(Utility::getColumnType(stmt, static_cast<std::size_t>(c)));
    } catch (const Poco::NotFoundException&) {
        return kByValue;
    }
}

int code_of_storage(int storage) {
    switch (storage) {
        case SQLITE_INTEGER: return 7;
        case SQLITE_FLOAT: return 10;
        case SQLITE_BLOB: return 13;
        case SQLITE_TEXT: return 11;
        default: return 19;
    }
}

void set_text(VYX_State* L, sqlite3_stmt* stmt, int c, TObject* target, const TextOptions& o) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    const int n = sqlite3_column_bytes(stmt, c);
    if (!o.wide_strings && o.from_encoding.empty()) VYX_SetStringEx(L, target, n ? p : nullptr, n);
    else set_text_cell(L, target, std::string(p ? p : "", static_cast<std::size_t>(n)), o, true);
}

void set_blob(VYX_State* L, sqlite3_stmt* stmt, int c, TObject* target) {
    const void* p = sqlite3_column_blob(stmt, c);
    const int n = sqlite3_column_bytes(stmt, c);
    VYX_SetBin(L, target, n ? p : nullptr, n);
}

// True when the cell of column c, of storage class `storage` (not NULL), reads as the column's
// declared type `code` without loss: SQLite keeps any value in any column, and the library's
// readers would wrap an integer out of a narrower type's range (300 in a TINYINT column read 44),
// cut a real to an integer, and read text as 0.
bool declared_type_holds(sqlite3_stmt* stmt, int c, int code, int storage) {
    if (code < 0 || code > 10) return true;
    if (code >= 9) return storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;  // float, double
    if (storage != SQLITE_INTEGER) return false;
    const sqlite3_int64 v = sqlite3_column_int64(stmt, c);
    switch (code) {
        case 1: return v >= INT8_MIN && v <= INT8_MAX;
        case 2: return v >= 0 && v <= UINT8_MAX;
        case 3: return v >= INT16_MIN && v <= INT16_MAX;
        case 4: return v >= 0 && v <= UINT16_MAX;
        case 5: return v >= INT32_MIN && v <= INT32_MAX;
        case 6: return v >= 0 && v <= UINT32_MAX;
        case 8: return v >= 0;
        default: return true;  // bool (any integer is true or false), int64
    }
}

// Text "YYYY-MM-DD" naming a valid date: its serial, as the library's parse of its date format and
// the date conversion give it.
bool plain_date_serial(sqlite3_stmt* stmt, int c, double& serial) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    if (!t || sqlite3_column_bytes(stmt, c) != 10) return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (t[i] < '0' || t[i] > '9') return false;
    if (t[4] != '-' || t[7] != '-') return false;
    const int y = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const int m = (t[5] - '0') * 10 + (t[6] - '0');
    const int d = (t[8] - '0') * 10 + (t[9] - '0');
    if (!Poco::DateTime::isValid(y, m, d)) return false;
    serial = KQ_EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
    return true;
}

// Reads the cells of the current row of a statement.
class CellReader {
public:
    CellReader(sqlite3_stmt* stmt) : stmt_(stmt), extractor_(stmt) {}

    // Writes column c, declared as `code` and holding a value of storage class `storage` (not
    // NULL), into target.
    void write(VYX_State* L, int c, int code, int storage, TObject* target, const TextOptions& o) {
        if (!declared_type_holds(stmt_, c, code, storage)) code = kByValue;
        switch (code) {
            case kByValue: write_by_value(L, c, storage, target, o); return;
            case 7: VYX_SetInt64(L, target, sqlite3_column_int64(stmt_, c)); return;
            case 10: VYX_SetReal(L, target, sqlite3_column_double(stmt_, c)); return;
            case 11: set_text(L, stmt_, c, target, o); return;
            case 13: set_blob(L, stmt_, c, target); return;
            case 15: {
                double serial = 0;
                if (storage == SQLITE_TEXT && plain_date_serial(stmt_, c, serial)) {
                    VYX_SetReal(L, target, serial);
                    return;
                }
                break;
            }
            default: break;
        }
        int cell_code = code;
        const Poco::Dynamic::Var cell = value(c, code, &cell_code);
        var_to_value(L, cell_code, cell, target, o);
    }

    // Column c as the value a record set would hold for it (by value: the value's own type; so is
    // a cell its declared type can't hold); cell_code receives the type code it reads as. A date,
    // time or timestamp column holding text that reads as none (written by another program, say)
    // gives that text.
    Poco::Dynamic::Var value(int c, int code, int* cell_code = nullptr) {
        const int storage = sqlite3_column_type(stmt_, c);
        if (code == kByValue || !declared_type_holds(stmt_, c, code, storage)) code = code_of_storage(storage);
        if (cell_code) *cell_code = code;
        if (code >= 15 && code <= 17) {
            try {
                return typed_value(c, code);
            } catch (const Poco::Exception&) {
                if (cell_code) *cell_code = 11;
                return typed_value(c, 11);
            }
        }
        return typed_value(c, code);
    }

private:
    Poco::Dynamic::Var typed_value(int c, int code) {
        switch (code) {
            case 0: return extracted<bool>(c);
            case 1: return extracted<Poco::Int8>(c);
            case 2: return extracted<Poco::UInt8>(c);
            case 3: return extracted<Poco::Int16>(c);
            case 4: return extracted<Poco::UInt16>(c);
            case 5: return extracted<Poco::Int32>(c);
            case 6: return extracted<Poco::UInt32>(c);
            case 7: return Poco::Int64(sqlite3_column_int64(stmt_, c));
            case 8: return extracted<Poco::UInt64>(c);
            case 9: return extracted<float>(c);
            case 10: return sqlite3_column_double(stmt_, c);
            case 11: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
                return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
            }
            case 13: {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, c));
                const int n = sqlite3_column_bytes(stmt_, c);
                return n > 0 ? Blob(p, static_cast<std::size_t>(n)) : Blob();
            }
            case 14: return extracted<Poco::Data::CLOB>(c);
            case 15: return extracted<Poco::Data::Date>(c);
            case 16: return extracted<Poco::Data::Time>(c);
            case 17: return extracted<Poco::DateTime>(c);
            case 18: return extracted<Poco::UUID>(c);
            default: {
                Poco::Dynamic::Var v;
                extractor_.extract(static_cast<std::size_t>(c), v);
                return v;
            }
        }
    }

    template <class T>
    Poco::Dynamic::Var extracted(int c) {
        T value{};
        extractor_.extract(static_cast<std::size_t>(c), value);
        return value;
    }

    void write_by_value(VYX_State* L, int c, int storage, TObject* target, const TextOptions& o) {
        switch (storage) {
            case SQLITE_INTEGER: VYX_SetInt64(L, target, sqlite3_column_int64(stmt_, c)); return;
            case SQLITE_FLOAT: VYX_SetReal(L, target, sqlite3_column_double(stmt_, c)); return;
            case SQLITE_BLOB: set_blob(L, stmt_, c, target); return;
            default: set_text(L, stmt_, c, target, o);
        }
    }

    sqlite3_stmt* stmt_;
    Poco::Data::SQLite::Extractor extractor_;
};

// The cells of the current row of stmt, whose columns are declared as codes.
std::vector<DataSet::Cell> row_cells(sqlite3_stmt* stmt, CellReader& cells, const std::vector<int>& codes) {
    std::vector<DataSet::Cell> row(codes.size());
    for (std::size_t c = 0; c < codes.size(); ++c) {
        const int k = static_cast<int>(c);
        if (sqlite3_column_type(stmt, k) == SQLITE_NULL) {
            row[c].code = codes[c] == kByValue ? 11 : codes[c];
            continue;  // empty: NULL
        }
        row[c].value = cells.value(k, codes[c], &row[c].code);
    }
    return row;
}

// Binds count values, from values[first] on, to the parameters of stmt.
void bind_values(sqlite3_stmt* stmt, const std::vector<CapturedValue>& values, std::size_t first, std::size_t count) {
    Poco::Data::SQLite::Binder binder(stmt);
    constexpr auto in = Poco::Data::AbstractBinder::PD_IN;
    for (std::size_t i = 0; i < count; ++i)
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) binder.bind(i + 1, Poco::Data::NullData(Poco::NULL_GENERIC), in);
                else if constexpr (std::is_same_v<T, Poco::UTF16String>) binder.bind(i + 1, utf8_of(v), in);
                else binder.bind(i + 1, v, in);
            },
            values[first + i]);
}

// One statement prepared on the handle (or kept from an earlier run of the same text): its
// columns, and its runs, one per row of bindings. The columns are read after the first step,
// when SQLite has prepared a kept statement again if the schema changed since its last run.
class Run {
public:
    Run(const Connection& c, const std::string& sql, const BindingList& bindings) : db_(c.db), cache_(c.cache) {
        bool single = true;
        if (cache_) kept_ = cache_->take(sql);
        from_cache_ = kept_.stmt != nullptr;
        if (!kept_.stmt) {
            const char* tail = nullptr;
            rc_ = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &kept_.stmt, &tail);
            single = only_separators(tail);
            if (cache_ && rc_ == SQLITE_OK && kept_.stmt && single) kept_.sql = sql;
        }
        keep_ = !kept_.sql.empty();
        fits_ = rc_ == SQLITE_OK && kept_.stmt && single &&
                static_cast<std::size_t>(sqlite3_bind_parameter_count(kept_.stmt)) == bindings.columns();
    }
    ~Run() {
        if (!keep_) {
            sqlite3_finalize(kept_.stmt);
            return;
        }
        sqlite3_reset(kept_.stmt);           // also after a run that failed half-way
        sqlite3_clear_bindings(kept_.stmt);  // nothing of this run's values stays bound
        cache_->give(std::move(kept_));
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Hands the count of result columns to check before the statement runs. A kept statement
    // counts the columns it had when it was prepared, and SQLite prepares it again only when it
    // runs: one refused is prepared again first, in case the schema changed since.
    void check_columns(const ColumnCheck& check) {
        if (!check) return;
        if (!from_cache_) {
            check(static_cast<std::size_t>(sqlite3_column_count(kept_.stmt)));
            return;
        }
        try {
            check(static_cast<std::size_t>(sqlite3_column_count(kept_.stmt)));
        } catch (const Poco::Exception&) {
            prepare_again();
            if (failed()) throw_failure();
            check(static_cast<std::size_t>(sqlite3_column_count(kept_.stmt)));
        }
    }

    // The database's refusal of the text, as the library reports it (its message once).
    bool failed() const { return rc_ != SQLITE_OK; }
    void throw_failure() const { Utility::throwException(db_, rc_); }
    // A single statement whose parameters the bindings fill exactly.
    bool fits() const { return fits_; }
    sqlite3_stmt* stmt() const { return kept_.stmt; }
    // The result columns (read by each_row; read_columns before when it ran nothing).
    const std::vector<std::string>& names() const { return kept_.names; }
    const std::vector<int>& codes() const { return kept_.codes; }
    std::size_t columns() const { return kept_.codes.size(); }

    // Reads the result columns unless they are still those read before: a statement SQLite
    // prepared again (the schema changed) may have others.
    void read_columns() {
        columns_read_ = true;
        sqlite3_stmt* stmt = kept_.stmt;
        const int reprepares = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (reprepares != kept_.reprepares) {
            const int n = sqlite3_column_count(stmt);
            kept_.names.clear();
            kept_.codes.clear();
            for (int c = 0; c < n; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                kept_.names.emplace_back(name ? name : "");
                kept_.codes.push_back(declared_code(stmt, c));
            }
            kept_.reprepares = reprepares;
            kept_.keys.reset();
        }
        meta_codes_ = kept_.codes;
    }

    // Runs once per row of bindings: on_columns once the columns are read (after the first
    // step), on_row after each result row is stepped to; answers the rows changed (statements
    // without result columns). The first failing run throws.
    template <class OnColumns, class OnRow>
    int64_t each_row(BindingList& bindings, OnColumns&& on_columns, OnRow&& on_row) {
        int64_t changes = 0;
        bool first = true;
        sqlite3_stmt* stmt = kept_.stmt;
        if (!kept_.binder) kept_.binder = new Poco::Data::SQLite::Binder(stmt);
        // one reference captured: the call of each row needs no allocation
        auto run_row = [&] {
            const sqlite3_int64 total_before = sqlite3_total_changes64(db_);
            for (bool stepped = false;; stepped = true) {
                const int step = sqlite3_step(stmt);
                if (step != SQLITE_DONE && step != SQLITE_ROW) Utility::throwException(db_, step);
                if (!stepped && !columns_read_) {
                    read_columns();
                    on_columns();
                }
                if (step == SQLITE_DONE) break;
                if (first) {
                    for (std::size_t c = 0; c < columns(); ++c)
                        if (meta_codes_[c] == kByValue)
                            meta_codes_[c] = code_of_storage(sqlite3_column_type(stmt, static_cast<int>(c)));
                    first = false;
                }
                on_row();
            }
            if (kept_.codes.empty()) changes += rows_written(db_, total_before);
            sqlite3_reset(stmt);
        };
        bindings.bind_rows(kept_.binder, 1, [&run_row] { run_row(); });
        if (!columns_read_) {  // nothing ran
            read_columns();
            on_columns();
        }
        return changes;
    }

    // Binds the single row of bindings (rows() <= 1) and steps to the first result row, where the
    // statement stays; true when there is one. The columns are read after the step, as each_row
    // reads them. The statement is no longer kept for the next run of its text: whoever reads its
    // rows holds it, and it is finalized with this.
    bool start(BindingList& bindings) {
        keep_ = false;
        sqlite3_stmt* stmt = kept_.stmt;
        if (!kept_.binder) kept_.binder = new Poco::Data::SQLite::Binder(stmt);
        bool ready = false;
        bindings.bind_rows(kept_.binder, 1, [&] {
            const int step = sqlite3_step(stmt);
            if (step != SQLITE_DONE && step != SQLITE_ROW) Utility::throwException(db_, step);
            read_columns();
            ready = step == SQLITE_ROW;
            if (ready)
                for (std::size_t c = 0; c < columns(); ++c)
                    if (meta_codes_[c] == kByValue)
                        meta_codes_[c] = code_of_storage(sqlite3_column_type(stmt, static_cast<int>(c)));
        });
        return ready;
    }

    // The columns as row keys for case_mode and options, made once for the statement.
    const HostKeys& host_keys(int case_mode, const TextOptions& options) {
        if (!kept_.keys || !kept_.keys->made_for(case_mode, options))
            kept_.keys = std::make_unique<HostKeys>(kept_.names, case_mode, options);
        return *kept_.keys;
    }

    // Type codes for column descriptions: declared, else the first row's value type, else
    // unknown.
    std::vector<int> meta_codes() const {
        std::vector<int> out = meta_codes_;
        for (int& code : out)
            if (code == kByValue) code = 19;
        return out;
    }

private:
    // A kept statement made anew from its text, as a first run would make it.
    void prepare_again() {
        std::string sql = std::move(kept_.sql);
        sqlite3_finalize(kept_.stmt);
        kept_ = KeptStatement{};
        from_cache_ = false;
        rc_ = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &kept_.stmt, nullptr);
        if (rc_ == SQLITE_OK && kept_.stmt) kept_.sql = std::move(sql);
        keep_ = !kept_.sql.empty();
    }

    sqlite3* db_;
    StatementCache* cache_;
    KeptStatement kept_;  // the statement and its columns; its text is set when it is to be kept
    bool from_cache_ = false;
    bool keep_ = false;
    int rc_ = SQLITE_OK;
    bool fits_ = false;
    bool columns_read_ = false;
    std::vector<int> meta_codes_;
};

}  // namespace

// The rows of a statement still on it, read a page at a time: the statement stays stepped to the
// next row not yet read, so a page costs the rows it hands out (and the step to the row after).
class Cursor {
public:
    Cursor(std::unique_ptr<Run> run, std::vector<int> codes, bool ready)
        : run_(std::move(run)), codes_(std::move(codes)), ready_(ready) {
        if (!ready_) finish();
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    bool rows_left() const { return ready_; }

    void read(std::size_t count, std::vector<std::vector<DataSet::Cell>>& rows) {
        if (!ready_) return;
        sqlite3_stmt* stmt = run_->stmt();
        CellReader cells(stmt);
        try {
            for (; count > 0 && ready_; --count) {
                rows.push_back(row_cells(stmt, cells, codes_));
                const int step = sqlite3_step(stmt);
                if (step != SQLITE_DONE && step != SQLITE_ROW) Utility::throwException(sqlite3_db_handle(stmt), step);
                if (step == SQLITE_DONE) finish();
            }
        } catch (...) {
            finish();
            throw;
        }
    }

    // No more rows are read: the statement ends its read at once (its locks go).
    void finish() {
        ready_ = false;
        if (run_) sqlite3_reset(run_->stmt());
    }

private:
    std::unique_ptr<Run> run_;
    std::vector<int> codes_;  // the columns' codes with read_as applied
    bool ready_;
};

Connection connection_of(DBSession& s) {
    // the cache is made for the session's handle and dropped with its connection
    if (auto* kept = dynamic_cast<StatementCache*>(s.connection_cache.get())) return Connection{kept->db(), kept};
    if (!s.session || s.session->connector() != "sqlite") return {};
    sqlite3* db = Utility::dbHandle(*s.session);
    auto* cache = dynamic_cast<StatementCache*>(s.connection_cache.get());
    if (db && (!cache || cache->db() != db)) {
        s.connection_cache = std::make_unique<StatementCache>(db);
        cache = static_cast<StatementCache*>(s.connection_cache.get());
    }
    return Connection{db, db ? cache : nullptr};
}

bool accepts(const Connection& c, const std::string& sql, const BindingList& bindings) {
    const Run run(c, sql, bindings);
    return run.failed() || run.fits();  // a refused text fails on the route as it would elsewhere
}

bool execute(VYX_State* L, const Connection& conn, const std::string& sql, BindingList& bindings, TObject* target,
             int case_mode, const TextOptions& options, Columns* meta) {
    Run run(conn, sql, bindings);
    if (run.failed()) run.throw_failure();
    if (!run.fits()) return false;
    std::optional<RowTableBuilder> rows;
    CellReader cells(run.stmt());
    const int64_t changes = run.each_row(
        bindings,
        [&] {
            if (run.columns() > 0) rows.emplace(L, target, run.host_keys(case_mode, options), 0);
        },
        [&] {
            rows->begin_row();
            for (std::size_t c = 0; c < run.columns(); ++c) {
                const int code = run.codes()[c];
                const int storage = sqlite3_column_type(run.stmt(), static_cast<int>(c));
                if (storage == SQLITE_NULL) {
                    if (options.release_nulls) continue;  // NULL leaves the key absent
                    set_empty_cell(L, code == kByValue ? 11 : code, rows->slot(c), options);
                    continue;
                }
                cells.write(L, static_cast<int>(c), code, storage, rows->slot(c), options);
            }
        });
    if (run.columns() == 0) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, static_cast<int32_t>(changes));
    }
    if (meta) {
        meta->names = run.names();
        meta->types = run.meta_codes();
    }
    return true;
}

std::size_t result_columns(const Connection& c, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) Utility::throwException(c.db, rc);
    return stmt ? static_cast<std::size_t>(sqlite3_column_count(stmt.get())) : 0;
}

bool several_statements(const Connection& c, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK && !only_separators(tail);
}

namespace {

// The parameters the statements of [text, end) take together, when every one of them prepares
// before any ran; none when one does not (it may need what an earlier one makes).
std::optional<std::size_t> parameters_of_statements(sqlite3* db, const char* text, const char* end) {
    std::size_t total = 0;
    while (text < end) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, text, static_cast<int>(end - text), &raw, &text);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        if (rc != SQLITE_OK) return std::nullopt;
        if (stmt) total += static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get()));
    }
    return total;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

DataSets execute_statements(const Connection& c, const std::string& sql, BindingList& bindings) {
    if (bindings.rows() > 1 || bindings.has_vectors())
        throw Poco::Data::DataException("vector parameters can't be combined with several statements in one text");
    std::vector<CapturedValue> values;
    bindings.for_each_row([&](const CapturedRow& row) { values = row; });
    const char* next = sql.c_str();
    // SQLite reads a text up to its first zero byte, as for a single statement
    const char* const end = next + std::strlen(next);
    // a wrong count of parameters is refused before anything runs, where the statements tell it
    if (const std::optional<std::size_t> total = parameters_of_statements(c.db, next, end); total && *total != values.size())
        throw Poco::Data::DataException(fmt::format("the statements take {} parameters, {} given", *total, values.size()));
    std::size_t used = 0;
    std::size_t ran = 0;  // statements done
    DataSets out;
    // A failure after some statements ran says so: what they did stays.
    auto what_ran = [&](const char* which) {
        const std::string rows = plural(static_cast<std::size_t>(out.affected), "row", "rows");
        if (ran == 1) return fmt::format("statement 1{} ran and stays done, {} written", which, rows);
        return fmt::format("statements 1 {} {}{} ran and stay done, {} written", ran == 2 ? "and" : "to", ran, which, rows);
    };
    try {
        while (next < end) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v2(c.db, next, static_cast<int>(end - next), &raw, &next);
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
            if (rc != SQLITE_OK) Utility::throwException(c.db, rc);
            if (!stmt) continue;  // space or a comment
            // each statement takes as many of the values, in order, as it has parameters
            const auto params = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get()));
            if (used + params > values.size())
                throw Poco::Data::DataException(
                    fmt::format("the statements take more than the {} parameters given", values.size()));
            bind_values(stmt.get(), values, used, params);
            used += params;
            const int columns = sqlite3_column_count(stmt.get());
            DataSet set;
            for (int k = 0; k < columns; ++k) {
                const char* name = sqlite3_column_name(stmt.get(), k);
                set.names.emplace_back(name ? name : "");
                set.types.push_back(declared_code(stmt.get(), k));
            }
            CellReader cells(stmt.get());
            const sqlite3_int64 total_before = sqlite3_total_changes64(c.db);
            for (;;) {
                const int step = sqlite3_step(stmt.get());
                if (step == SQLITE_DONE) break;
                if (step != SQLITE_ROW) Utility::throwException(c.db, step);
                set.rows.push_back(row_cells(stmt.get(), cells, set.types));
            }
            ++ran;
            if (columns == 0) {
                out.affected += rows_written(c.db, total_before);
                continue;
            }
            // columns typed by value: the first row's value type, else unknown
            for (std::size_t k = 0; k < set.types.size(); ++k)
                if (set.types[k] == kByValue) set.types[k] = set.rows.empty() ? 19 : set.rows.front()[k].code;
            out.sets.push_back(std::move(set));
        }
    } catch (const Poco::Exception& e) {
        if (ran == 0) throw;
        throw Poco::Data::DataException(
            fmt::format("{} (statement {} of the text; {})", exception_text(e), ran + 1, what_ran(" before it")),
            e.code());
    }
    if (used != values.size())
        throw Poco::Data::DataException(
            fmt::format("the statements take {} parameters, {} given ({})", used, values.size(), what_ran("")));
    return out;
}

Outcome execute(const Connection& conn, const std::string& sql, BindingList& bindings, const std::vector<int>& read_as,
                const ColumnCheck& check, bool leave_unread) {
    auto held = std::make_unique<Run>(conn, sql, bindings);
    Run& run = *held;
    if (run.failed()) run.throw_failure();
    if (!run.fits()) throw Poco::Data::DataException("statement does not fit the SQLite route");
    run.check_columns(check);
    Outcome o;
    auto codes_of = [&] {
        std::vector<int> codes = run.codes();
        for (std::size_t c = 0; c < codes.size() && c < read_as.size(); ++c)
            if (read_as[c] >= 15 && read_as[c] <= 17) codes[c] = read_as[c];
        return codes;
    };
    if (leave_unread && bindings.rows() <= 1 && sqlite3_column_count(run.stmt()) > 0) {
        const bool ready = run.start(bindings);
        o.has_columns = run.columns() > 0;
        o.rows.names = run.names();
        o.rows.types = run.meta_codes();
        if (o.has_columns) o.unread = std::make_shared<Cursor>(std::move(held), codes_of(), ready);
        return o;
    }
    CellReader cells(run.stmt());
    std::vector<int> codes;  // the columns' codes with read_as applied
    o.affected = run.each_row(
        bindings, [&] { codes = codes_of(); },
        [&] { o.rows.rows.push_back(row_cells(run.stmt(), cells, codes)); });
    o.has_columns = run.columns() > 0;
    o.rows.names = run.names();
    o.rows.types = run.meta_codes();
    return o;
}

bool rows_left(const Outcome& o) { return o.unread && o.unread->rows_left(); }

void read_unread(Outcome& o, std::size_t count, std::vector<std::vector<DataSet::Cell>>& rows) {
    if (o.unread) o.unread->read(count, rows);
}

void finish_unread(Outcome& o) {
    if (o.unread) o.unread->finish();
}

void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode, const TextOptions& options) {
    if (!o.has_columns) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, static_cast<int32_t>(o.affected));
        return;
    }
    data_set_to_table(L, o.rows, target, case_mode, options);
}

}  // namespace vyx::database::sqlite
