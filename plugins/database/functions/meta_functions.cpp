// dbi_meta: catalogue listings of ODBC connections (tables, columns, procedures, their
// parameters, primary and foreign keys), read with the ODBC catalogue functions.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <vector>

#include <Poco/Any.h>
#include <Poco/Data/ODBC/SessionImpl.h>
#include <Poco/Data/Session.h>
#include <fmt/format.h>

#include "common.h"
#include "binding/execution.h"
#include "functions/functions.h"
#include "functions/meta.h"
#include "routes/odbc_server.h"

namespace vyx::database {
namespace {

// Answers catalogue questions about an ODBC connection by running one catalogue function and
// copying chosen columns of its result into script tables. A small number names the kind of
// listing and ties everything together: it selects the column table, the ODBC call and the way
// dbi_meta spreads its name arguments. catalogue_list does the work while holding the session,
// fetching row by row and letting read_row fill one table per row. ODBC failures become a [-1,
// diagnostics] pair there, while exceptions are turned into a pair by dbi_meta. The identifier
// style query at the end stands apart and uses only the connection handle.
enum class Cell { text, int32, int64, short64 };

// One result column to copy: its ODBC number, counted from 1, and the key it gets in the script's
// row table. The key needn't be the driver's own column label.
struct MetaColumn {
    SQLUSMALLINT column;
    const char* key;
    Cell kind;
    SQLLEN buffer;  // text buffer size, terminator included
};

// The name a script gives for a kind, with the columns to copy. Columns stand in ascending number
// because read_row fetches them in this order, and many drivers refuse SQLGetData for a column
// before one already read.
struct Listing {
    const char* kind;
    std::vector<MetaColumn> columns;
    bool stop_after_info;  // a fetch with SUCCESS_WITH_INFO ends the listing
};

// The position in the array is the kind number, so the order must agree with the cases of
// run_catalogue and the numbers in meta.h. The array is built on the first call and lives until
// the program ends, so the returned reference stays valid.
const Listing& listing_of(int which) {
    static const Listing listings[] = {
        {"procs",
         {{1, "PROCEDURE_CAT", Cell::text, 1024}, {2, "PROCEDURE_SCHEM", Cell::text, 1024},
          {3, "PROCEDURE_NAME", Cell::text, 1024}, {7, "REMARKS", Cell::text, 1024},
          {8, "PROCEDURE_TYPE", Cell::int32, 0}},
         true},
        {"proc",
         {{1, "PROCEDURE_CAT", Cell::text, 255}, {2, "PROCEDURE_SCHEM", Cell::text, 255},
          {3, "PROCEDURE_NAME", Cell::text, 255}, {4, "COLUMN_NAME", Cell::text, 255},
          {5, "COLUMN_TYPE", Cell::int32, 0}, {6, "DATA_TYPE", Cell::int32, 0},
          {7, "TYPE_NAME", Cell::text, 255}, {8, "COLUMN_SIZE", Cell::int64, 0},
          {9, "BUFFER_LENGTH", Cell::int64, 0}, {10, "DECIMAL_DIGITS", Cell::short64, 0},
          {11, "NUM_PREC_RADIX", Cell::int32, 0}, {12, "NULLABLE", Cell::int32, 0},
          {13, "REMARKS", Cell::text, 255}, {14, "COLUMN_DEF", Cell::text, 255},
          {15, "SQL_DATA_TYPE", Cell::int32, 0}, {16, "SQL_DATETIME_SUB", Cell::int32, 0},
          {17, "CHAR_OCTET_LENGTH", Cell::int64, 0}, {18, "ORDINAL_POSITION", Cell::int64, 0},
          {19, "IS_NULLABLE", Cell::text, 255}},
         true},
        {"table",
         {{1, "TABLE_CAT", Cell::text, 129}, {2, "TABLE_SCHEM", Cell::text, 129},
          {3, "TABLE_NAME", Cell::text, 129}, {4, "COLUMN_NAME", Cell::text, 129},
          {5, "DATA_TYPE", Cell::int32, 0}, {6, "TYPE_NAME", Cell::text, 129},
          {7, "COLUMN_SIZE", Cell::int32, 0}, {8, "BUFFER_LENGTH", Cell::int32, 0},
          {9, "DECIMAL_DIGITS", Cell::int32, 0}, {10, "NUM_PREC_RADIX", Cell::int32, 0},
          {11, "NULLABLE", Cell::int32, 0}, {12, "REMARKS", Cell::text, 255},
          {13, "COLUMN_DEF", Cell::text, 129}, {14, "SQL_DATA_TYPE", Cell::int32, 0},
          {15, "SQL_DATETIME_SUB", Cell::int32, 0}, {16, "CHAR_OCTET_LENGTH", Cell::int32, 0},
          {17, "ORDINAL_POSITION", Cell::int32, 0}, {18, "IS_NULLABLE", Cell::text, 129}},
         false},
        {"pk",
         {{3, "TABLE_NAME", Cell::text, 36}, {4, "COLUMN_NAME", Cell::text, 31},
          {5, "KEY_SEQ", Cell::short64, 0}},
         false},
        {"fk",
         {{7, "TABLE_NAME", Cell::text, 36}, {8, "COLUMN_NAME", Cell::text, 31},
          {9, "KEY_SEQ", Cell::short64, 0}},
         false},
        {"tables",
         {{1, "TABLE_CAT", Cell::text, 1024}, {2, "TABLE_SCHEM", Cell::text, 1024},
          {3, "TABLE_NAME", Cell::text, 1024}, {4, "TABLE_TYPE", Cell::text, 1024},
          {5, "REMARKS", Cell::text, 1024}},
         true},
    };
    // No range check is made: the caller must pass 0 to 5, and has to turn away the -1 of
    // catalogue_kind first.
    return listings[which];
}

// The diagnostic records of a statement handle, formatted like the database library's.
std::string diagnostics(SQLHSTMT h) {
    // The records belong to the handle and are replaced by the next ODBC call on it, so this must
    // run right after the failed call and before the handle is freed. Record numbers start at 1.
    std::string records;
    SQLCHAR state[6], text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(SQL_HANDLE_STMT, h, i, state, &native, text, sizeof text, &length) == SQL_SUCCESS; ++i)
        records += fmt::format("===========================\nODBC Diagnostic record #{}:\n===========================\n"
                               "SQLSTATE = {}\nNative Error Code = {}\n{}\n\n",
                               i, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text));
    return "ODBC Error: " + records;
}

// Owns one statement handle and frees it on every way out of the scope, the early returns of
// catalogue_list included. It must not be copied, since both copies would free the same handle.
struct StatementHandle {
    SQLHSTMT h = SQL_NULL_HSTMT;
    explicit StatementHandle(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) throw Poco::Exception("can't allocate statement", -1);
    }
    ~StatementHandle() {
        if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

// An absent name becomes a null pointer, which sets no restriction, while an empty string is still
// passed as a name. The pointer leads into the optional's own string, so that must outlive the
// ODBC call. The cast is there because the ODBC prototypes take non-const text.
SQLCHAR* name_arg(const std::optional<std::string>& s) {
    return s ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(s->c_str())) : nullptr;
}
SQLSMALLINT name_len(const std::optional<std::string>& s) { return s ? SQL_NTS : 0; }

// Runs the catalogue function of the kind and leaves its result set open on h for fetching. The
// return code goes back unexamined, so the caller must check it before it fetches.
SQLRETURN run_catalogue(int which, SQLHSTMT h, const CatalogueNames& n) {
    static SQLCHAR empty[1] = {0};
    switch (which) {
        // The procedure name stays null, so all procedures of the given catalog and schema are
        // listed and n.object isn't read.
        case 0: return SQLProcedures(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema), nullptr, 0);
        case 1: return SQLProcedureColumns(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema),
                                           name_arg(n.object), name_len(n.object), empty, 0);
        case 2: return SQLColumns(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema),
                                  name_arg(n.object), name_len(n.object), nullptr, 0);
        case 3: return SQLPrimaryKeys(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema),
                                      name_arg(n.object), name_len(n.object));
        // The names fill the primary key side and the foreign key side stays null. The rows
        // therefore describe the foreign keys that refer to the named table, and columns 7 and 8
        // of the listing are the referring table and column.
        case 4: return SQLForeignKeys(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema),
                                      name_arg(n.object), name_len(n.object), nullptr, 0, nullptr, 0, nullptr, 0);
        default: return SQLTables(h, name_arg(n.catalog), name_len(n.catalog), name_arg(n.schema), name_len(n.schema),
                                  nullptr, 0, nullptr, 0);  // every table of every type
    }
}

// Copies the current row. A column that can't be read, is NULL (a negative indicator) or holds
// empty text (indicator 0) gets no key at all, so a script sees it as missing rather than as 0 or
// "".
void read_row(VYX_State* L, SQLHSTMT h, const Listing& listing, Hash* row) {
    for (const MetaColumn& c : listing.columns) {
        SQLLEN indicator = 0;
        if (c.kind == Cell::text) {
            // Zero-filled and sized from the listing; ODBC reserves the last byte for the
            // terminator, so a size of 36 holds at most 35 bytes of text.
            std::vector<char> buf(static_cast<std::size_t>(c.buffer), '\0');
            if (!SQL_SUCCEEDED(SQLGetData(h, c.column, SQL_C_CHAR, buf.data(), c.buffer, &indicator))) continue;
            if (indicator <= 0) continue;
            VYX_SetString(L, VYX_HashSetSZString(L, row, c.key), buf.data());
        } else if (c.kind == Cell::int64) {
            SQLBIGINT v = 0;
            if (!SQL_SUCCEEDED(SQLGetData(h, c.column, SQL_C_SBIGINT, &v, sizeof v, &indicator)) || indicator <= 0) continue;
            VYX_SetInt64(L, VYX_HashSetSZString(L, row, c.key), static_cast<int64_t>(v));
        } else {
            SQLINTEGER v = 0;
            const SQLSMALLINT type = c.kind == Cell::short64 ? SQL_C_SSHORT : SQL_C_SLONG;
            // A 16-bit read needs its own variable: the driver writes just two bytes, which inside
            // the 32-bit v would give the right number only on some byte orders.
            SQLSMALLINT s16 = 0;
            void* target = c.kind == Cell::short64 ? static_cast<void*>(&s16) : static_cast<void*>(&v);
            // The length 4 has no effect, as ODBC ignores the buffer length for fixed-size C
            // types; the type argument decides how much is written.
            if (!SQL_SUCCEEDED(SQLGetData(h, c.column, type, target, 4, &indicator)) || indicator <= 0) continue;
            if (c.kind == Cell::short64)
                VYX_SetInt64(L, VYX_HashSetSZString(L, row, c.key), s16);
            else
                VYX_SetInt(L, VYX_HashSetSZString(L, row, c.key), v);
        }
    }
}

}  // namespace

int catalogue_kind(const std::string& kind) {
    // The 6 is the number of entries in listing_of, and both must change together. A new kind also
    // needs its own case in run_catalogue, whose default lists tables. "PK" matches the entry "pk"
    // and gives 3.
    for (int i = 0; i < 6; ++i)
        if (iequals(kind, listing_of(i).kind)) return i;
    return -1;
}

void catalogue_list(VYX_State* L, DBSession& s, int which, const CatalogueNames& names, TObject* result) {
    if (!s.session) {
        set_pair(L, result, -1, "session is nullptr");
        return;
    }
    auto guard = s.acquire(stop_query(L));
    // Declared after the guard and so destroyed before it: the statement is freed while the
    // session is still held. The session must be an ODBC one, as its connection handle is taken
    // directly.
    StatementHandle stmt(odbc_connection_handle(*s.session));
    const Listing& listing = listing_of(which);
    const SQLRETURN rc = run_catalogue(which, stmt.h, names);
    if (!SQL_SUCCEEDED(rc)) {
        set_pair(L, result, -1, diagnostics(stmt.h));
        return;
    }
    // Success is written before the first fetch; a fetch that fails later overwrites both slots,
    // and the rows gathered so far are not reported.
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    Hash* rows = VYX_ForceTable(L, pair_slot(L, result, 1), 4);
    // A catalogue call that succeeds with a warning answers 0 with an empty table, and nothing is
    // fetched.
    if (rc == SQL_SUCCESS_WITH_INFO) return;
    for (int32_t i = 0;; ++i) {
        const SQLRETURN f = SQLFetch(stmt.h);
        if (f == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(f)) {
            set_pair(L, result, -1, diagnostics(stmt.h));
            return;
        }
        // Rows are keyed from 0. The row is stored before the test below, so a row fetched with a
        // warning is still part of the listing that it ends.
        read_row(L, stmt.h, listing, VYX_ForceTable(L, VYX_HashSetInt(L, rows, i), 20));
        if (f == SQL_SUCCESS_WITH_INFO && listing.stop_after_info) break;
    }
}

int dbi_meta(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    auto s = session_argument(args);
    if (!s) return 0;
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i) {
        if (!VYX_StringCheckAll(&args[i])) return 0;
        names.emplace_back(VYX_AsString(&args[i]));
    }
    // Another connector, or an unknown kind below, returns 1 without writing to the result.
    if (s->session->connector() != "ODBC") return 1;
    const int which = catalogue_kind(VYX_AsString(&args[1]));
    if (which < 0) return 1;
    CatalogueNames n;
    const std::size_t count = names.size();
    const bool tables = which == 5, procs = which == 0;
    if (procs) {  // the names shift: schema, or catalog and schema
        // A single name is the schema. A third name is accepted but not used, because this listing
        // isn't narrowed by procedure.
        if (count == 1) n.schema = names[0];
        if (count == 2 || count == 3) { n.catalog = names[0]; n.schema = names[1]; }
    } else {  // object, schema and object, or all three; "tables" takes no object name
        if (count == 1) n.object = names[0];
        if (count == 2) { n.schema = names[0]; n.object = names[1]; }
        if (count == 3) { n.catalog = names[0]; n.schema = names[1]; n.object = names[2]; }
        // Names are spread as for the other kinds first, then the object is dropped: "tables" with
        // the names a and b lists schema a, and with one name it lists everything.
        if (tables) n.object.reset();
    }
    with_failure_pair(
        L, result, [&] { catalogue_list(L, *s, which, n, result); },
        [&](const Poco::Exception& e) { set_pair(L, result, error_code(e), plain_error_text(exception_text(e))); });
    return 1;
}

// Asks the driver two questions; only the first, about the quote character, can make the whole
// answer empty.
std::optional<IdentifierStyle> odbc_identifier_style(const DBSession& s) {
    if (!s.session || !is_odbc_session(s)) return std::nullopt;
    SQLHDBC dbc = odbc_connection_handle(*s.session);
    char quote[8] = {};
    SQLSMALLINT length = 0;
    // The style holds a single character for each side, so a longer quote string can't be
    // expressed and counts as no answer.
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)) || length > 1)
        return std::nullopt;
    IdentifierStyle style;
    // a blank answers that the database has no quoted identifiers
    style.open = style.close = (length == 1 && quote[0] != ' ') ? quote[0] : '\0';
    // If the driver doesn't answer this one, the quotes found above still stand and fold keeps its
    // initial value.
    SQLUSMALLINT stored = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_CASE, &stored, sizeof stored, nullptr)))
        style.fold = stored == SQL_IC_UPPER   ? IdentifierStyle::Fold::upper
                     : stored == SQL_IC_LOWER ? IdentifierStyle::Fold::lower
                                              : IdentifierStyle::Fold::keep;
    return style;
}

}  // namespace vyx::database
