// dbi_copy and dbi_copy_raw: many rows into one table, from column vectors or from rows.
#include <Poco/Data/DataException.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "binding/binder.h"
#include "binding/zero_bytes.h"
#include "common.h"
#include "copy/copy_bind.h"
#include "copy/copy_info.h"
#include "copy/copy_stream.h"
#include "functions/functions.h"
#include "routes/pg_route.h"
#include "util/codepage.h"
#include "value/arg_info.h"
#include "value/expr_evaluator.h"

namespace vyx::database {

// Copies many rows from one script table into one database table. Both entry points check their
// arguments and hand over to run_copy, which turns exceptions into an error pair, while copy_into
// holds the session and fills one CopyTableInfo that the later steps read. A data table with
// entries in its order list is taken as named column vectors, written by COPY stream, multi-row
// INSERT or bulk binding. Otherwise it is an array of rows, written with one INSERT per row. The
// result pair holds 0 and the row count, or an error code and its text.
std::string sql_text_of_table(const TObject* v);

namespace {

using Poco::Data::Statement;

// Options start at the fourth argument, after session, table and data. Each is a call target whose
// arguments are evaluated here. An argument that isn't a call, or a value of another type than the
// option expects, is passed over without an error.
void read_options(VYX_State* L, TObject* args, int argc, CopyTableInfo& info) {
    for (int i = 3; i < argc; ++i) {
        auto call = vyx::parse_call_target(&args[i]);
        if (!call || !call->args) continue;
        vyx::ExprEvaluator e(L, call->base, vyx::ArgNaming::plain);
        vyx::evaluate_arguments(e, call->args);
        for (std::size_t k = 0; k < e.values.size(); ++k) {
            const vyx::TypedValue& v = e.values[k];
            const int32_t* n = std::get_if<int32_t>(&v);
            if (call->function_name == "merge" && n) info.merge = *n != 0;
            else if (call->function_name == "create_table" && n) info.create_table = *n != 0;
            else if (call->function_name == "batch" && n) info.batch = std::max(0, *n);  // negative: all rows at once
            else if (call->function_name == "date")
                if (auto* s = std::get_if<std::string_view>(&v)) {
                    // The name ends at the first zero byte, if the view holds one, so a view of
                    // 'd','a','y',0 gives "day".
                    const std::string name(s->data(), strnlen(s->data(), s->size()));
                    info.type_overrides.emplace(name, 15);
                }
        }
    }
}

// The statement text in the form the session expects.
std::string encode_statement(DBSession& s, CopyTableInfo& info, std::string text) {
    if (s.session->connector() != "ODBC") return text;
    try {
        info.db_encoding = Poco::AnyCast<std::string>(s.session->getProperty("dbEncoding"));
    } catch (const Poco::Data::DataException&) {
        // A session that can't report its encoding gets the text unchanged; the copy goes on.
        return text;
    }
    if (iequals(info.db_encoding, "UTF-8")) return vyx::mbcs_string_to_utf8(text);
    return text;
}

// For n = 3 this gives "$1,$2,$3" with dollar set and "?,?,?" without; for n = 0 it gives an empty
// string.
std::string placeholders(std::size_t n, bool dollar) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ",";
        out += dollar ? fmt::format("${}", i + 1) : std::string("?");
    }
    return out;
}

// True when the integer keys run from 0 without a gap. Keys 0,1,2 give n = 3 and high = 2, so
// count is 3; keys 0,2 give n = 2 against high + 1 = 3 and fail. An empty table passes with count
// 0. When the answer is false, count must not be used.
bool is_array_0_to_n(Hash* t, int32_t& count) {
    int32_t low = 0, high = -1;
    const int32_t n = VYX_HashGetBounds(t, &low, &high);
    if (n == 0) {
        count = 0;
        return true;
    }
    count = high + 1;
    return low == 0 && n == high + 1;
}

// Runs text once with its bindings (one row) and answers the rows written.
int64_t execute_once(DBSession& s, const std::string& text, BindingList& bindings) {
    // The check comes before either route, so a refused row never reaches the server.
    refuse_text_with_zero_bytes(s, bindings);
    if (const pg::Connection pgc = pg::connection_of(s)) return pg::execute(pgc, text, bindings).affected;
    Statement st(*s.session);
    st << text;
    bindings.apply(st);
    return static_cast<int64_t>(st.execute(true));
}

// MySQL: rows per multi-row INSERT, within the server's limit of 65535 placeholders.
int64_t mysql_multi_row_insert(DBSession& s, const std::string& target, const std::string& names, std::size_t columns,
                               BindingList& bindings) {
    // 10 columns would allow 6553 rows, so the limit of 1000 applies; 100 columns give 65535 / 100
    // = 655. The inner max avoids a division by zero, and the outer one keeps at least one row per
    // statement.
    const std::size_t per_statement = std::max<std::size_t>(1, std::min<std::size_t>(1000, 65535 / std::max<std::size_t>(1, columns)));
    std::string group(1, '(');
    group += placeholders(columns, false);
    group += ')';
    int64_t total = 0;
    BindingList chunk;
    chunk.wide_text_as_utf8 = true;
    std::size_t in_chunk = 0;
    // Sends the rows gathered in chunk as one INSERT and starts a new chunk. The number of groups
    // in the text must match the rows bound, which is why in_chunk and chunk are reset together.
    auto flush = [&] {
        if (in_chunk == 0) return;
        std::string text = fmt::format("INSERT INTO {} ({}) VALUES", target, names);
        for (std::size_t i = 0; i < in_chunk; ++i) {
            if (i) text += ',';
            text += group;
        }
        Statement st(*s.session);
        st << text;
        chunk.apply(st);
        total += static_cast<int64_t>(st.execute(true));
        chunk = BindingList();
        // The fresh list has lost the setting made above, so it is set again for the next chunk.
        chunk.wide_text_as_utf8 = true;
        in_chunk = 0;
    };
    // The column vectors are turned back into rows here, because the placeholders of a multi-row
    // INSERT are filled row by row. With 2500 rows of 10 columns, two statements of 1000 go out in
    // the loop.
    bindings.for_each_row([&](const CapturedRow& row) {
        for (const CapturedValue& v : row) bind_captured(chunk, v);
        if (++in_chunk == per_statement) flush();
    });
    // Sends the last, partly filled chunk, such as the remaining 500 of 2500 rows; after an exact
    // multiple it does nothing.
    flush();
    return total;
}

// The ODBC connector sizes the buffer of a text column vector as rows x the parameter size the
// driver describes, capped by the session's maxFieldSize, and writes through the pointer without
// checking it. Drivers that describe text parameters as megabytes long (MariaDB's) make that
// allocation fail for a few thousand rows. While column vectors are copied the cap is the longest
// text of the data, so the buffer is sized by the data.
class TextSizeCap {
    // "-2.2250738585072014e-308": the longest text value_to_number_text gives
    static constexpr std::size_t kLongestNumberText = 24;

public:
    // Measures the values of all columns, not only those of the next batch, since one cap serves
    // the whole copy. Wide strings count two bytes per character.
    TextSizeCap(DBSession& s, const std::vector<Hash*>& columns) : session_(*s.session) {
        std::size_t longest = 0;
        for (Hash* column : columns)
            for (auto& [key, v] : table_elements(column)) {
                const int type = vyx_type(v);
                if (VYX_NumberCheck(v))  // a number bound to a text column as its text
                    longest = std::max<std::size_t>(longest, kLongestNumberText);
                else if (type == VT_STRING || type == VT_STRBLOCK || type == VT_BINARY)
                    longest = std::max<std::size_t>(longest, static_cast<std::size_t>(std::max(0, VYX_StringLen(v))));
                else if (type == VT_WSTRING)
                    longest = std::max<std::size_t>(longest, 2 * static_cast<std::size_t>(std::max(0, VYX_WStringLen(v))));
            }
        try {
            saved_ = Poco::AnyCast<std::size_t>(session_.getProperty("maxFieldSize"));
            // The limit is only ever lowered. With a longest text of 10 and a limit of 1048576 it
            // becomes 12; with a limit of 8 nothing changes. A saved_ of 0 tells the destructor
            // that there is nothing to restore.
            if (longest + 2 < saved_) session_.setProperty("maxFieldSize", Poco::Any(longest + 2));
            else saved_ = 0;
        } catch (const Poco::Exception&) {
            saved_ = 0;  // a session without the property needs no cap
        }
    }
    // Restores the session's own limit, also when a batch throws. An exception must not leave a
    // destructor, since that would end the process, so a failure to restore is dropped.
    ~TextSizeCap() {
        if (!saved_) return;
        try {
            session_.setProperty("maxFieldSize", Poco::Any(saved_));
        } catch (...) {
        }
    }
    // A copy would restore the limit a second time, possibly while the other object still needs it
    // lowered.
    TextSizeCap(const TextSizeCap&) = delete;
    TextSizeCap& operator=(const TextSizeCap&) = delete;

private:
    Poco::Data::Session& session_;
    std::size_t saved_ = 0;
};

// One batch of column vectors: the rows written.
int64_t insert_batch(DBSession& s, const std::string& text, const std::string& target, const std::string& names,
                     std::size_t columns, BindingList& bindings) {
    // Looks at the whole batch before a route is chosen, so all three routes are covered.
    refuse_text_with_zero_bytes(s, bindings);
    if (const pg::Connection pgc = pg::connection_of(s)) return pg::execute(pgc, text, bindings).affected;
    // MySQL builds its own statement from target and names; the prepared text with its single
    // group of placeholders serves the other two routes.
    if (s.session->connector() == "MySQL") return mysql_multi_row_insert(s, target, names, columns, bindings);
    Statement st(*s.session);
    st << text;
    bindings.apply(st);
    return static_cast<int64_t>(st.execute(true));
}

// Expects at least one column, which copy_into ensures by testing order_count. All columns are
// checked for shape and equal length before anything is written. Their order in the data table
// fixes the order of names, placeholders and bindings alike.
void insert_column_vectors(VYX_State* L, CopyTableInfo& info, DBSession& s, const std::string& table, Hash* data,
                           TObject* result) {
    struct Column {
        std::string name;
        Hash* values;
        int32_t rows;
    };
    std::vector<Column> columns;
    for (int32_t i = 0; i < data->order_count; ++i) {
        HashNode* n = data->order[i];
        const std::string name = vyx::value_to_optional_string(&n->key).value_or("");
        if (vyx_type(&n->value) != VT_TABLE) throw Poco::Exception(fmt::format("param {} vaule isn't array", name), -1);
        Hash* col = static_cast<Hash*>(vyx_payload_ptr(&n->value));
        // A column may be the vector itself or a table that carries the vector in its "Value"
        // field; in the second case the inner table is used.
        TObject* value = VYX_HashGetSZString(L, col, "Value");
        if (vyx_type(value) == VT_TABLE) col = static_cast<Hash*>(vyx_payload_ptr(value));
        int32_t rows = 0;
        if (!is_array_0_to_n(col, rows)) throw Poco::Exception(fmt::format("param {} vaule isn't array", name), -1);
        columns.push_back({name, col, rows});
    }
    const int32_t rows = columns.back().rows;
    // columns of different lengths would insert defaults past the end of the shorter ones
    for (const Column& c : columns)
        if (c.rows != rows) throw Poco::Exception(fmt::format("column {} has {} rows, expected {}", c.name, c.rows, rows), -1);
    if (rows == 0) {  // nothing to write
        VYX_SetInt(L, pair_slot(L, result, 0), 0);
        VYX_SetInt64(L, pair_slot(L, result, 1), 0);
        return;
    }
    std::string names;
    for (const Column& c : columns) append_joined(names, ",", column_identifier(info, c.name));
    const std::string target = table_identifier(info, table);
    if (const pg::Connection pgc = pg::connection_of(s)) {
        // PostgreSQL: the rows stream in with COPY, one per batch
        std::vector<StreamColumn> stream;
        for (const Column& c : columns)
            stream.push_back({column_identifier(info, c.name), c.values, vector_element_code(c.values, info.column_type(c.name))});
        // When the stream can't take these columns, control falls through to the INSERT below,
        // which also runs on PostgreSQL.
        if (can_stream(pgc, target, stream)) {
            const int64_t total = stream_column_vectors(pgc, target, stream, rows, info.batch);
            VYX_SetInt(L, pair_slot(L, result, 0), 0);
            VYX_SetInt64(L, pair_slot(L, result, 1), total);
            return;
        }
    }
    const bool dollar = s.session->connector() == "postgresql";
    const std::string text = encode_statement(
        s, info, fmt::format("INSERT INTO {} ({}) VALUES({})", target, names, placeholders(columns.size(), dollar)));
    const bool bulk = session_supports_bulk(s);
    // Declared outside the loop so that the lowered limit holds for every batch and is restored
    // when the function is left, by return or by exception.
    std::optional<TextSizeCap> cap;
    if (bulk && is_odbc_session(s)) {
        std::vector<Hash*> values;
        for (const Column& c : columns) values.push_back(c.values);
        cap.emplace(s, values);
    }
    int64_t total = 0;
    int32_t remaining = rows, start = 0;
    // With 2500 rows and a batch of 1000 the ranges are 0 to 1000, 1000 to 2000 and 2000 to 2500.
    // A batch of 0 gives one pass without a range, which binds the full vectors.
    do {
        // Binder and bindings are made anew for each batch; kept across batches, the list would
        // still hold the earlier values.
        MyBinder binder(L);
        BindingList bindings;
        bindings.wide_text_as_utf8 = !is_odbc_session(s);
        const int32_t count = info.batch > 0 ? std::min(info.batch, remaining) : remaining;
        const std::pair<int32_t, int32_t> range{start, start + count};
        for (const Column& c : columns) {
            ColumnType type{0, info.column_type(c.name)};
            binder.bind_table_as_vector(bindings, c.values, bulk, info.batch > 0 ? &range : nullptr, &type);
        }
        total += insert_batch(s, text, target, names, columns.size(), bindings);
        remaining -= count;
        start += count;
    } while (info.batch > 0 && remaining > 0);
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    VYX_SetInt64(L, pair_slot(L, result, 1), total);
}

// Row 0 decides the columns: a key that appears only in a later row is not written. Bad data found
// before the first INSERT is answered through the result pair, while later errors are thrown and
// become a pair in run_copy.
void insert_rows(VYX_State* L, CopyTableInfo& info, DBSession& s, const std::string& table, Hash* data, TObject* result) {
    int32_t count = 0;
    if (!is_array_0_to_n(data, count)) {
        set_pair(L, result, -1, "data isn't an array of rows");
        return;
    }
    if (count == 0) return;  // an empty data table: nothing written, an empty result
    TObject* first = VYX_HashGetInt(data, 0);
    if (vyx_type(first) != VT_TABLE) {
        set_pair(L, result, -1, "row 0 isn't table");
        return;
    }
    std::vector<std::string> columns;
    Hash* row0 = static_cast<Hash*>(vyx_payload_ptr(first));
    for (int32_t i = 0; i < row0->order_count; ++i)
        columns.push_back(vyx::value_to_optional_string(&row0->order[i]->key).value_or(""));
    // Sorting gives a column order that doesn't depend on how the row table was filled, and unique
    // can drop repeated names only once they are adjacent.
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    if (columns.empty()) {
        set_pair_int(L, result, 0, 0);
        return;
    }
    const bool upsert = info.columns_known && info.merge && info.dialect_kind == kMySQL;
    const bool dollar = s.session->connector() == "postgresql";
    int64_t total = 0;
    for (int32_t r = 0; r < count; ++r) {
        TObject* row_value = VYX_HashGetInt(data, r);
        // Rows run one by one, so those before a bad row have already been executed; the message
        // says how many were written.
        if (vyx_type(row_value) != VT_TABLE)
            throw Poco::Exception(fmt::format("row {} isn't table ({} rows inserted before)", r, total), -1);
        Hash* row = static_cast<Hash*>(vyx_payload_ptr(row_value));
        std::vector<std::string> used;
        for (const std::string& c : columns) {
            TObject* v = VYX_HashGetSZString(L, row, c.c_str());
            const bool missing = vyx_type(v) == VT_NIL;
            // Applies only to columns known from the table's description. One that can't be null
            // is left out of the INSERT when the row has no value, so the server applies its
            // default instead of receiving a NULL. A nullable one stays and is bound as nil,
            // except for the SQL Server types tested below. An unknown column always stays.
            if (info.columns.count(c) && missing) {
                if (!info.nullable(c)) continue;
                auto it = info.columns.find(c);
                if (info.dialect_kind == kSqlServer &&
                    (it->second.native_type == -1 || it->second.native_type == -10 || info.bind_kind(c) == 14))
                    continue;
            }
            used.push_back(c);
        }
        std::string names;
        for (const std::string& c : used) append_joined(names, ",", column_identifier(info, c));
        std::string text = fmt::format("INSERT INTO {} ({}) VALUES({})", table_identifier(info, table),
                                       names, placeholders(used.size(), dollar));
        std::vector<std::string> updates;
        if (upsert)
            for (const std::string& c : columns)
                if (!info.key_columns.count(c)) updates.push_back(c);
        if (!updates.empty()) {
            std::string items;
            for (const std::string& c : updates)
                append_joined(items, ", ", column_identifier(info, c) + " = ?");
            text = fmt::format("{} ON DUPLICATE KEY UPDATE {}", text, items);
        }
        BindingList st;
        st.wide_text_as_utf8 = !is_odbc_session(s);
        auto bind_one = [&](const std::string& c) {
            TObject* v = VYX_HashGetSZString(L, row, c.c_str());
            if (!v) v = VYX_GetGlobalNilObj();
            if (!bind_copy_value(st, v, info.column_type(c), info.db_encoding, info.nullable(c), info.bind_kind(c),
                                 info.dialect_kind))
                throw Poco::Data::DataException(
                    fmt::format("Field:{} type:{} mismatch {}!", c, vyx_type(v), info.column_type(c)), 0);
        };
        // The binding order must follow the placeholders: first the VALUES list, then the update
        // list. With key id and a column name, the values are bound as id, name, name.
        for (const std::string& c : used) bind_one(c);
        for (const std::string& c : updates) bind_one(c);
        total += execute_once(s, encode_statement(s, info, text), st);
    }
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    // The count is stored as a 32-bit integer while it fits, and as a 64-bit one above INT32_MAX.
    if (total <= INT32_MAX) VYX_SetInt(L, pair_slot(L, result, 1), static_cast<int32_t>(total));
    else VYX_SetInt64(L, pair_slot(L, result, 1), total);
}

void copy_into(VYX_State* L, DBSession& s, const std::string& table, TObject* data, CopyTableInfo& info, TObject* result) {
    // The guard holds the session until the copy ends, so the description and all inserts run
    // under one acquisition.
    auto guard = s.acquire(stop_query(L));
    detect_dialect(s, info);
    // The order matters: a requested table has to exist before its description is loaded, and the
    // column types are refined from what was loaded.
    create_table_if_requested(s, table, data, info);
    load_table_info(L, s, table, info);
    refine_column_types(info);
    Hash* t = static_cast<Hash*>(vyx_payload_ptr(data));
    if (t->order_count > 0) insert_column_vectors(L, info, s, table, t, result);
    else insert_rows(L, info, s, table, t, result);
}

// Returns 1 in every case; success or failure is read from the result table, which is made first
// so that each error path has somewhere to write. convert_all decides only how the text of Poco
// errors outside the DataException family is converted.
int run_copy(VYX_State* L, std::shared_ptr<DBSession> s, TObject* args, TObject* result, CopyTableInfo& info,
             bool convert_all) {
    VYX_ForceTable(L, result, 4);
    if (!s || !s->session) {
        set_pair(L, result, 1, kNoSession);
        return 1;
    }
    const std::string table = sql_text_of_table(&args[1]);
    try {
        copy_into(L, *s, table, &args[2], info, result);
    } catch (const Poco::Data::DataException& e) {
        set_pair(L, result, error_code(e), session_error_text(s.get(), exception_text(e)));
    } catch (const Poco::Exception& e) {
        set_pair(L, result, error_code(e),
                 convert_all ? session_error_text(s.get(), exception_text(e)) : plain_error_text(exception_text(e)));
    } catch (const std::exception& e) {
        set_pair(L, result, -1, plain_error_text(e.what()));
    }
    return 1;
}

}  // namespace

std::string sql_text_of_table(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) return vyx::wide_to_mbcs(VYX_AsWString(v), VYX_WStringLen(v));
    return VYX_AsString(v);
}

// Wrong arguments return 0 and leave the result untouched. An unknown session is reported later,
// by run_copy, after the options have been evaluated.
int dbi_copy(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 3 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckAll(&args[1]) || vyx_type(&args[2]) != VT_TABLE) return 0;
    CopyTableInfo info;
    read_options(L, args, argc, info);
    return run_copy(L, session_lookup(VYX_GetAny(&args[0])), args, result, info, false);
}

// Takes no options, so info keeps its defaults for merge, create_table, batch and type overrides;
// further arguments are ignored. The shared pointer keeps the session alive during the copy.
int dbi_copy_raw(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 3 || vyx_type(&args[0]) != 18 || !VYX_StringCheckAll(&args[1]) || vyx_type(&args[2]) != VT_TABLE)
        return 0;
    // The address is trusted only when it is a session this plug-in holds right now.
    std::shared_ptr<DBSession> s = session_find_by_address(vyx_payload_ptr(&args[0]));
    CopyTableInfo info;
    return run_copy(L, std::move(s), args, result, info, true);
}

}  // namespace vyx::database
