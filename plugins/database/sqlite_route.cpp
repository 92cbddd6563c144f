/*
 * Runs a single SQL statement on a session's own sqlite3 handle and writes its rows, or its change
 * count, into a host value. The handle from connection_of goes to execute, which prepares the
 * statement, settles one type code per column, then steps it to the end for each row of bindings.
 * CellReader turns the non-NULL cells into host values: some codes read straight through sqlite3
 * column calls, the others through Poco's extractor and var_to_value. Failures while preparing or
 * stepping leave as exceptions.
 */
#include "sqlite_route.h"

#include <cctype>
#include <optional>

#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Extractor.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/DateTime.h>
#include <sqlite3.h>

#include "execution.h"

namespace sqldb::sqlite {
namespace {

using Poco::Data::SQLite::Utility;

// Code of a column typed by the value each cell holds.
constexpr int kByValue = -1;

// Owns the prepared statement so that early returns and exceptions in execute release it;
// finalizing a null statement does nothing.
struct Finalize {
    sqlite3_stmt* stmt;
    ~Finalize() { sqlite3_finalize(stmt); }
};

// Only space and statement separators after the statement.
bool only_separators(const char* tail) {
    // A null tail counts as empty. For "; " the scan reaches the end and answers true; for ";
    // SELECT 2" it stops at the S, and a trailing comment also answers false.
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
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

// These codes match the direct reads in CellReader::write: 7 as int64, 10 as double, 13 as blob,
// 11 as text. execute uses them only for the reported column types.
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
    // The text is fetched before its length, because the fetch may convert the cell and the byte
    // count must describe the converted form.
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

// "YYYY-MM-DD" naming a valid date: its serial, as the library's parse of its date format and
// the date conversion give it.
bool plain_date_serial(sqlite3_stmt* stmt, int c, double& serial) {
    // The length test makes indexes 0 to 9 valid below. "2024-02-30" passes the digit and dash
    // tests but fails isValid, so the caller falls back to the extractor.
    if (sqlite3_column_type(stmt, c) != SQLITE_TEXT || sqlite3_column_bytes(stmt, c) != 10) return false;
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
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

// Holds the statement and the options without owning them, so both must outlive it; execute
// declares it after Finalize, so it is gone before the statement is finalized.
class CellReader {
public:
    CellReader(VYX_State* L, sqlite3_stmt* stmt, const TextOptions& o) : L_(L), stmt_(stmt), extractor_(stmt), o_(o) {}

    // Writes column c of the current row, declared as `code`, into target.
    void write(int c, int code, TObject* target) {
        // The column's code decides, not the cell's storage: under code 7 a cell holding the text
        // 'abc' goes through sqlite3_column_int64 and yields 0.
        switch (code) {
            case kByValue: write_by_value(c, target); return;
            case 7: VYX_SetInt64(L_, target, sqlite3_column_int64(stmt_, c)); return;
            case 10: VYX_SetReal(L_, target, sqlite3_column_double(stmt_, c)); return;
            case 11: set_text(L_, stmt_, c, target, o_); return;
            case 13: set_blob(L_, stmt_, c, target); return;
            case 15: {
                double serial = 0;
                if (plain_date_serial(stmt_, c, serial)) VYX_SetReal(L_, target, serial);
                else extracted<Poco::Data::Date>(c, code, target);
                return;
            }
            case 0: extracted<bool>(c, code, target); return;
            case 1: extracted<Poco::Int8>(c, code, target); return;
            case 2: extracted<Poco::UInt8>(c, code, target); return;
            case 3: extracted<Poco::Int16>(c, code, target); return;
            case 4: extracted<Poco::UInt16>(c, code, target); return;
            case 5: extracted<Poco::Int32>(c, code, target); return;
            case 6: extracted<Poco::UInt32>(c, code, target); return;
            case 8: extracted<Poco::UInt64>(c, code, target); return;
            case 9: extracted<float>(c, code, target); return;
            case 14: extracted<Poco::Data::CLOB>(c, code, target); return;
            case 16: extracted<Poco::Data::Time>(c, code, target); return;
            case 17: extracted<Poco::DateTime>(c, code, target); return;
            case 18: extracted<Poco::UUID>(c, code, target); return;
            default: {
                Poco::Dynamic::Var v;
                extractor_.extract(static_cast<std::size_t>(c), v);
                var_to_value(L_, code, v, target, o_);
            }
        }
    }

private:
    template <class T>
    void extracted(int c, int code, TObject* target) {
        T value{};
        extractor_.extract(static_cast<std::size_t>(c), value);
        var_to_value(L_, code, Poco::Dynamic::Var(value), target, o_);
    }

    void write_by_value(int c, TObject* target) {
        switch (sqlite3_column_type(stmt_, c)) {
            case SQLITE_INTEGER: VYX_SetInt64(L_, target, sqlite3_column_int64(stmt_, c)); return;
            case SQLITE_FLOAT: VYX_SetReal(L_, target, sqlite3_column_double(stmt_, c)); return;
            case SQLITE_BLOB: set_blob(L_, stmt_, c, target); return;
            default: set_text(L_, stmt_, c, target, o_);
        }
    }

    VYX_State* L_;
    sqlite3_stmt* stmt_;
    Poco::Data::SQLite::Extractor extractor_;
    const TextOptions& o_;
};

}  // namespace

Connection connection_of(DBSession& s) {
    if (!s.session || s.session->connector() != "sqlite") return {};
    return Connection{Utility::dbHandle(*s.session)};
}

bool execute(VYX_State* L, const Connection& conn, const std::string& sql, BindingList& bindings, TObject* target,
             int case_mode, const TextOptions& options, Columns* meta) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(conn.db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    Finalize finalize{stmt};
    if (rc != SQLITE_OK) Utility::throwException(conn.db, rc, sqlite3_errmsg(conn.db));
    // Checked before any step, so a refused statement has had no effect and the caller can run it
    // another way. A null stmt means the text held only blanks or comments. Two placeholders with
    // one binding column are refused too.
    if (!stmt || !only_separators(tail) ||
        static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != bindings.columns())
        return false;

    const int n = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    std::vector<int> codes;
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        names.emplace_back(name ? name : "");
        codes.push_back(declared_code(stmt, c));
    }
    // A separate copy: the first row fills in the reported types, while codes keeps kByValue for
    // reading. An untyped column holding 5 and then 'x' is reported as 7, yet its second cell
    // still reads as text.
    std::vector<int> meta_codes = codes;
    bool first_row = true;
    std::optional<RowTableBuilder> rows;
    // Without result columns sqlite3_step never returns SQLITE_ROW, so the loop below does not
    // touch the empty optional.
    if (n > 0) rows.emplace(L, target, names, case_mode, options, 0);
    CellReader cells(L, stmt, options);
    int64_t changes = 0;
    Poco::SharedPtr<Poco::Data::SQLite::Binder> binder(new Poco::Data::SQLite::Binder(stmt));
    bindings.bind_rows(binder, 1, [&] {
        for (;;) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) Utility::throwException(conn.db, step);
            rows->begin_row();
            for (int c = 0; c < n; ++c) {
                // Read before any column fetch, since a fetch that converts the cell makes its
                // reported type undefined.
                const int storage = sqlite3_column_type(stmt, c);
                if (first_row && meta_codes[c] == kByValue) meta_codes[c] = code_of_storage(storage);
                if (storage == SQLITE_NULL) {
                    if (options.release_nulls) continue;  // NULL leaves the key absent
                    set_empty_cell(L, codes[c] == kByValue ? 11 : codes[c], rows->slot(static_cast<std::size_t>(c)),
                                   options);
                    continue;
                }
                cells.write(c, codes[c], rows->slot(static_cast<std::size_t>(c)));
            }
            first_row = false;
        }
        if (n == 0) changes += sqlite3_changes(conn.db);
        // sqlite3 refuses new bindings on a stepped statement until it is reset, so the next run
        // depends on this.
        sqlite3_reset(stmt);
    });
    if (n == 0) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, static_cast<int32_t>(changes));
    }
    if (meta) {
        // A column still at kByValue here saw no row at all; a NULL in the first row has already
        // set 19.
        for (int& code : meta_codes)
            if (code == kByValue) code = 19;
        meta->names = std::move(names);
        meta->types = std::move(meta_codes);
    }
    return true;
}

}  // namespace sqldb::sqlite
