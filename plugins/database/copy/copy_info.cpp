/*
 * Collects what a bulk copy has to know about its target table in one CopyTableInfo, and can first
 * create the table from the shape of the data. detect_dialect comes first, because the dialect and
 * identifier style it sets are used by the steps after it. create_table_if_requested has to
 * precede load_table_info, which selects from the table to learn its columns. Loading takes names
 * and types from a query without rows, then adds declared nullability, key columns for a merge and
 * SQL Server's catalogue types. refine_column_types comes last, as it adjusts the loaded columns.
 */
#include "copy/copy_info.h"

#include <algorithm>
#include <cctype>

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/Limit.h>
#include <Poco/Data/MetaColumn.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <fmt/format.h>

#include "common.h"
#include "functions/meta.h"
#include "routes/my_route.h"
#include "util/codepage.h"
#include "util/scope_exit.h"
#include "value/typed_value.h"

namespace vyx::database {

using namespace Poco::Data::Keywords;
using Poco::Data::Statement;

// Unknown columns give 20, for which bind_copy_value goes by the type of the value. On Oracle a
// reported -1 becomes 12, so the column is bound as wide text; left at -1 it would fall into that
// same default branch.
int32_t CopyTableInfo::column_type(const std::string& name) const {
    auto it = columns.find(name);
    if (it == columns.end()) return 20;
    if (dialect_kind == kOracle && it->second.data_type == -1) return 12;
    return it->second.data_type;
}

// A column that was not loaded counts as not nullable.
bool CopyTableInfo::nullable(const std::string& name) const {
    auto it = columns.find(name);
    return it != columns.end() && it->second.nullable != 0;
}

// Without an entry the answer is 20, which lies outside the date kinds 15 to 17 that
// bind_copy_value looks for, so the column type alone decides.
int32_t CopyTableInfo::bind_kind(const std::string& name) const {
    auto it = bind_kinds.find(name);
    return it == bind_kinds.end() ? 20 : it->second;
}

namespace {

// {name, host type} of the data's columns, for table creation.
std::vector<std::pair<std::string, int>> data_columns(TObject* data) {
    // Two shapes are accepted: a table of named columns, each holding a vector, or a table of rows
    // indexed by integers. An empty result makes the create functions leave the database alone.
    std::vector<std::pair<std::string, int>> out;
    if (vyx_type(data) != VT_TABLE) return out;
    Hash* t = static_cast<Hash*>(vyx_payload_ptr(data));
    // Ordered entries mean named columns; a table without them is read as rows below.
    if (t->order_count > 0) {
        for (int32_t i = 0; i < t->order_count; ++i) {
            HashNode* n = t->order[i];
            // One entry that is not a vector invalidates the whole description, so no table is
            // created from just some of the columns.
            if (vyx_type(&n->value) != VT_TABLE) return {};
            Hash* col = static_cast<Hash*>(vyx_payload_ptr(&n->value));
            TObject* value = VYX_HashGetSZString(nullptr, col, "Value");
            // A column may wrap its vector in a "Value" field; the elements are then taken from
            // there.
            if (vyx_type(value) == VT_TABLE) col = static_cast<Hash*>(vyx_payload_ptr(value));
            int32_t low = 0, high = -1;
            VYX_HashGetBounds(col, &low, &high);
            // Only the element at the lower bound is sampled. A column holding 1 and then 2.5 is
            // therefore described as an integer column.
            out.emplace_back(vyx::value_to_optional_string(&n->key).value_or(""), vyx_type(VYX_HashGetInt(col, low)));
        }
        return out;
    }
    int32_t low = 0, high = -1;
    if (VYX_HashGetBounds(t, &low, &high) == 0) return out;
    // The first row stands for all rows: {id=1, name="a"} gives an integer and a string column,
    // and a field that first appears in a later row is not part of the description.
    TObject* row = VYX_HashGetInt(t, low);
    if (vyx_type(row) != VT_TABLE) return out;
    Hash* r = static_cast<Hash*>(vyx_payload_ptr(row));
    for (int32_t i = 0; i < r->order_count; ++i) {
        HashNode* n = r->order[i];
        out.emplace_back(vyx::value_to_optional_string(&n->key).value_or(""), vyx_type(&n->value));
    }
    return out;
}

void create_sqlite_table(DBSession& s, const std::string& table, TObject* data, CopyTableInfo& info) {
    // SQLite names are alike whatever their letter case; an attached database has its own list
    TableName tn = table_name(table, info.identifiers);
    // Stays empty when the query returns no row, which is how a missing table is recognised. The
    // table name is bound as a value, but the schema is an identifier and has to be part of the
    // SQL text.
    std::string found;
    *s.session << fmt::format("SELECT name FROM {}sqlite_master WHERE type='table' AND name = ? COLLATE NOCASE",
                              tn.sql_schema.empty() ? std::string() : tn.sql_schema + "."),
        use(tn.table), into(found), now;
    // An existing table is kept as it is, even when its columns differ from the data.
    if (!found.empty()) return;
    std::vector<std::string> defs;
    for (auto& [col, type] : data_columns(data)) {
        const std::string id = quote_identifier(col, info.identifiers);
        // Integers and plain reals get a declared type. Other columns, and reals with a type
        // override, are declared by name alone, which makes SQLite store each value in the form in
        // which it is bound instead of converting it.
        if (type == VT_INT || type == VT_INT64) defs.push_back(fmt::format("{} INTEGER", id));
        else if (type == VT_REAL && !info.type_overrides.count(col)) defs.push_back(fmt::format("{} REAL", id));
        else defs.push_back(id);
    }
    // A column list may not be empty in CREATE TABLE, so data without recognisable columns ends
    // here without an error.
    if (defs.empty()) return;
    std::string list;
    for (auto& d : defs) append_joined(list, ", ", d);
    Statement st(*s.session);
    st << fmt::format("\n\t\t\tcreate table {} ({})\n\t\t", tn.sql, list);
    st.execute();
}

void create_mysql_table(DBSession& s, const std::string& table, TObject* data, CopyTableInfo& info) {
    const TableName tn = table_name(table, info.identifiers);
    // use() keeps a reference to its argument, so these copies must live until the statement has
    // run.
    std::string schema = tn.schema, name = tn.table;
    std::string found;
    Statement probe(*s.session);
    probe << fmt::format("\n\t\tSELECT table_name  \n\t\t\tFROM information_schema.tables\n\t\t\tWHERE table_schema = {} \n\t\t\t    AND table_name = ?\n\t\t\tLIMIT 1;\n\t\t",
                         schema.empty() ? "DATABASE()" : "?");
    // Bindings follow the order of the placeholders. Without a schema the text contains DATABASE()
    // and a single placeholder, so binding the schema anyway would shift the table name to the
    // wrong position.
    if (!schema.empty()) probe, use(schema);
    probe, use(name), into(found), now;
    if (!found.empty()) return;
    std::vector<std::string> defs;
    for (auto& [col, type] : data_columns(data)) {
        const std::string id = quote_identifier(col, info.identifiers);
        switch (type) {
            case VT_INT: defs.push_back(fmt::format("{} INT", id)); break;
            case VT_INT64: defs.push_back(fmt::format("{} BIGINT", id)); break;
            case VT_REAL:
                // A real with a type override holds date serials, so its column becomes DATETIME.
                // Only the presence of the override counts here, not its code.
                defs.push_back(id + (info.type_overrides.count(col) ? " DATETIME" : " DOUBLE"));
                break;
            // TEXT: a fixed VARCHAR(255) would cut or refuse longer values
            case VT_STRING: case VT_STRBLOCK: case VT_WSTRING: defs.push_back(fmt::format("{} TEXT", id)); break;
            case VT_BINARY: defs.push_back(fmt::format("{} BLOB", id)); break;
            // A nil in the sampled position says nothing about the column's type; TEXT is the
            // fallback for it and for other types without a case.
            default: defs.push_back(fmt::format("{} TEXT", id));
        }
    }
    if (defs.empty()) return;
    std::string list;
    for (auto& d : defs) append_joined(list, ", ", d);
    Statement st(*s.session);
    // utf8mb4 covers all of Unicode, including characters that need four bytes in UTF-8.
    st << fmt::format("\n\t\t\tcreate table {} ({}) charset = utf8mb4;\n\t\t", tn.sql, list);
    st.execute();
}

// Calls f with every row table of a catalogue listing result [0, rows].
template <class F>
void for_each_catalogue_row(VYX_State*, TObject* listing, F f) {
    // A listing that is no table, has a status other than 0 or carries no rows is passed over
    // silently, so callers must be able to do without the information.
    if (vyx_type(listing) != VT_TABLE) return;
    Hash* pair = static_cast<Hash*>(vyx_payload_ptr(listing));
    TObject* status = VYX_HashGetInt(pair, 0);
    TObject* rows = VYX_HashGetInt(pair, 1);
    if (!VYX_NumberCheck(status) || VYX_AsInt(status) != 0 || vyx_type(rows) != VT_TABLE) return;
    Hash* r = static_cast<Hash*>(vyx_payload_ptr(rows));
    // This walks the node array and not the indices, so rows may come in another order than their
    // numbers. The caller stores its results by column name and does not depend on the order.
    for (int32_t i = 0; i < r->node_count; ++i)
        if (r->nodes[i].key.type == VT_INT && vyx_type(&r->nodes[i].value) == VT_TABLE)
            f(static_cast<Hash*>(vyx_payload_ptr(&r->nodes[i].value)));
}

// Nullability as the database declares it, for connectors whose column descriptions say
// nothing about it (they report every column as nullable).
std::map<std::string, int, vyx::ILess> declared_nullability(VYX_State* L, DBSession& s, const TableName& tn, int dialect) {
    // Columns missing from this map keep the default of read_table_columns, which is nullable; an
    // empty map therefore changes nothing.
    std::map<std::string, int, vyx::ILess> out;
    Poco::Data::Session& session = *s.session;
    if (dialect == kSQLite && session.connector() == "sqlite") {
        Statement st(session);
        st << (tn.sql_schema.empty() ? fmt::format("PRAGMA table_info({})", tn.sql_table)
                                     : fmt::format("PRAGMA {}.table_info({})", tn.sql_schema, tn.sql_table)),
            now;
        Poco::Data::RecordSet rs(st);
        for (std::size_t r = 0; r < rs.rowCount(); ++r)
            out[rs.value("name", r).convert<std::string>()] = rs.value("notnull", r).convert<int>() == 0;
    } else if (dialect == kPostgreSQL && session.connector() == "postgresql") {
        // the server resolves the name as the SQL text does (case folding, quotes, search path)
        std::string name = tn.sql;
        Statement st(session);
        // Positive attnum values leave out PostgreSQL's system columns, and attisdropped leaves
        // out columns that were removed but still have a catalogue entry.
        st << "SELECT attname::text, (NOT attnotnull)::int FROM pg_attribute "
              "WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped",
            use(name), now;
        Poco::Data::RecordSet rs(st);
        for (std::size_t r = 0; r < rs.rowCount(); ++r)
            out[rs.value(0, r).convert<std::string>()] = rs.value(1, r).convert<int>() != 0;
    } else if (session.connector() == "MySQL") {
        std::string schema = tn.schema, name = tn.table;
        Statement st(session);
        // The schema and table are compared as plain values here, so the unquoted names are bound
        // and not their SQL forms.
        st << fmt::format("SELECT column_name, is_nullable FROM information_schema.columns "
                          "WHERE table_schema = {} AND table_name = ?", schema.empty() ? "DATABASE()" : "?");
        if (!schema.empty()) st, use(schema);
        st, use(name), now;
        Poco::Data::RecordSet rs(st);
        for (std::size_t r = 0; r < rs.rowCount(); ++r)
            out[rs.value(0, r).convert<std::string>()] = rs.value(1, r).convert<std::string>() == "YES";
    } else if (session.connector() == "ODBC") {
        TObject* listing = VYX_NewObject(L);
        // Set up before the catalogue call so that the listing is released on every way out, an
        // exception included. The content goes first, then the object that holds it.
        const vyx::ScopeExit release([&] {
            VYX_FreeObjectContent(L, listing);
            VYX_FreeObj(L, listing);
        });
        CatalogueNames names;
        if (!tn.schema.empty()) names.schema = tn.schema;
        names.object = tn.table;
        catalogue_list(L, s, 2, names, listing);
        for_each_catalogue_row(L, listing, [&](Hash* row) {
            TObject* col = VYX_HashGetSZString(L, row, "COLUMN_NAME");
            TObject* nullable = VYX_HashGetSZString(L, row, "NULLABLE");
            // Rows without a text name or a numeric flag are skipped. ODBC uses 0 for no NULLs, 1
            // for nullable and 2 for unknown, so an unknown column counts as nullable.
            if (VYX_StringCheck(col) && VYX_NumberCheck(nullable)) out[VYX_AsString(col)] = VYX_AsInt(nullable) != 0;
        });
    }
    return out;
}

// Names and type codes of the table's columns, read from a query that selects no row.
void describe_columns(DBSession& s, const std::string& query, std::vector<std::string>& names,
                      std::vector<int>& types) {
    // A native MySQL connection is described through its own API, which fills both lists at once;
    // other sessions go through a Poco statement.
    if (MYSQL* c = my::connection_of(s)) {
        // the connector can't describe every column type MariaDB has (TIMESTAMP, BIT, YEAR)
        BindingList none;
        const my::Outcome o = my::execute(c, query, none);
        names = o.names;
        types = o.types;
        return;
    }
    Statement st(*s.session);
    st << query;
    st.execute();
    Poco::Data::RecordSet rs(st);
    for (std::size_t i = 0; i < rs.columnCount(); ++i) {
        names.push_back(rs.columnName(i));
        // The enumeration value is kept as a plain number. It becomes ColumnInfo::data_type and so
        // the kind of code on which bind_copy_value switches.
        types.push_back(static_cast<int>(rs.columnType(i)));
    }
}

void read_table_columns(VYX_State* L, DBSession& s, const std::string& table, CopyTableInfo& info) {
    const TableName tn = table_name(table, info.identifiers);
    std::vector<std::string> names;
    std::vector<int> types;
    // the condition selects no row
    describe_columns(s, fmt::format("SELECT * FROM {} WHERE 1<>1", tn.sql), names, types);
    const bool odbc = s.session->connector() == "ODBC";
    // The dialect is passed in because it selects the query, so info.dialect_kind has to be set
    // before this function is called.
    const auto declared = declared_nullability(L, s, tn, info.dialect_kind);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names from ODBC arrive as UTF-8 and are brought to the host's code page first, since the
        // lookups below and later ones by column name use that spelling.
        std::string name = odbc ? vyx::utf8_string_to_mbcs(names[i]) : names[i];
        ColumnInfo ci;
        ci.data_type = static_cast<int32_t>(types[i]);
        // Nullable is the assumption until the database declares otherwise; a nil is then passed
        // on to the server and not refused early.
        ci.nullable = 1;
        if (auto it = declared.find(name); it != declared.end()) ci.nullable = it->second;
        info.columns.emplace(name, ci);
        // The map is sorted by name, so this list is what preserves the order in which the query
        // returned the columns.
        info.column_names.push_back(name);
    }
}

void mysql_key_columns(DBSession& s, const std::string& table, CopyTableInfo& info) {
    const TableName tn = table_name(table, info.identifiers);
    std::string schema = tn.schema, name = tn.table;
    Statement st(*s.session);
    st << fmt::format("\n\tSELECT kc.`constraint_name`, kc.`column_name`,\n                kc.`referenced_table_name`, kc.`referenced_column_name`,\n                c.`constraint_type`\n            FROM\n                information_schema.key_column_usage AS kc,\n                information_schema.table_constraints AS c\n            WHERE\n                kc.table_schema = {} AND\n                c.table_schema = kc.table_schema AND\n                c.constraint_name = kc.constraint_name AND\n                c.constraint_type != 'CHECK' AND\n                kc.table_name = ?\n            ORDER BY kc.`ordinal_position`\n\t",
                      schema.empty() ? "DATABASE()" : "?");
    if (!schema.empty()) st, use(schema);
    st, use(name), now;
    Poco::Data::RecordSet rs(st);
    // Only the names matter in this map, so each entry gets the unknown type 20. A column in both
    // a primary key and a unique constraint appears once, as emplace ignores the second row.
    std::map<std::string, ColumnInfo, vyx::ILess> keys;
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        const std::string type = rs.value("constraint_type", r).convert<std::string>();
        // Foreign keys share the same catalogue view and are filtered out here. With PRIMARY KEY
        // (id) and UNIQUE (code, region), the result is id, code and region together, without a
        // record of which constraint each came from.
        if (iequals(type, "PRIMARY KEY") || iequals(type, "UNIQUE"))
            keys.emplace(rs.value("column_name", r).convert<std::string>(), ColumnInfo{20, 0, 0});
    }
    // The old set is replaced as a whole, so a table without keys leaves an empty map.
    info.key_columns = std::move(keys);
}

void postgresql_primary_keys(DBSession& s, const std::string& table, CopyTableInfo& info) {
    // the table name is bound, not spliced into the text; the server resolves it as SQL text
    std::string name = table_identifier(info, table);
    Statement st(*s.session);
    // indkey holds the column numbers of the index, so a primary key over two columns yields two
    // rows. Unique indexes that are not the primary key are left out, unlike in the MySQL query.
    st << "SELECT a.attname::text AS attname FROM pg_index i JOIN pg_attribute a "
          "ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
          "WHERE i.indrelid = $1::regclass AND i.indisprimary",
        use(name), now;
    Poco::Data::RecordSet rs(st);
    std::map<std::string, ColumnInfo, vyx::ILess> keys;
    for (std::size_t r = 0; r < rs.rowCount(); ++r)
        keys.emplace(rs.value("attname", r).convert<std::string>(), ColumnInfo{20, 0, 0});
    info.key_columns = std::move(keys);
}

// SQL Server: the catalogue's type names refine the reported column types.
void read_sqlserver_catalogue(VYX_State* L, DBSession& s, const std::string& table, CopyTableInfo& info) {
    // Works on columns that are already loaded: it corrects entries in info.columns and adds none,
    // so read_table_columns has to run first.
    TObject* listing = VYX_NewObject(L);
    const vyx::ScopeExit release([&] {
        VYX_FreeObjectContent(L, listing);
        VYX_FreeObj(L, listing);
    });
    const TableName tn = table_name(table, info.identifiers);
    CatalogueNames names;
    if (!tn.schema.empty()) names.schema = tn.schema;
    names.object = tn.table;
    catalogue_list(L, s, 2, names, listing);
    if (vyx_type(listing) != VT_TABLE) return;
    Hash* pair = static_cast<Hash*>(vyx_payload_ptr(listing));
    TObject* status = VYX_HashGetInt(pair, 0);
    TObject* rows = VYX_HashGetInt(pair, 1);
    // When the catalogue call fails, the types reported by the query remain in force and no error
    // is raised.
    if (!VYX_NumberCheck(status) || VYX_AsInt(status) != 0 || vyx_type(rows) != VT_TABLE) return;
    Hash* r = static_cast<Hash*>(vyx_payload_ptr(rows));
    for (int32_t i = 0; i < r->node_count; ++i) {
        TObject* row = &r->nodes[i].value;
        if (r->nodes[i].key.type != VT_INT || vyx_type(row) != VT_TABLE) continue;
        Hash* t = static_cast<Hash*>(vyx_payload_ptr(row));
        TObject* col = VYX_HashGetSZString(L, t, "COLUMN_NAME");
        TObject* type = VYX_HashGetSZString(L, t, "TYPE_NAME");
        if (!VYX_StringCheck(col) || !VYX_StringCheck(type)) continue;
        const std::string name = VYX_AsString(col), type_name = VYX_AsString(type);
        auto it = info.columns.find(name);
        // A catalogue row whose column the query did not report is ignored.
        if (it == info.columns.end()) continue;
        if (TObject* native = VYX_HashGetSZString(L, t, "DATA_TYPE"); VYX_NumberCheck(native))
            it->second.native_type = VYX_AsInt(native);
        // Type names are matched exactly, in lower case. A date column reported as text keeps that
        // data type, but bind kind 15 makes bind_copy_value turn a number such as 20240131 into a
        // date.
        if (type_name == "date") info.type_overrides[name] = info.bind_kinds[name] = 15;
        else if (type_name == "datetime" || type_name == "datetime2") info.type_overrides[name] = info.bind_kinds[name] = 17;
        else if (type_name == "time") info.type_overrides[name] = info.bind_kinds[name] = 16;
        else if (type_name == "ntext") info.bind_kinds[name] = 14;
    }
}

}  // namespace

std::string column_identifier(const CopyTableInfo& info, const std::string& name) {
    auto it = info.columns.find(name);
    if (it == info.columns.end()) return sql_identifier(name, info.identifiers);
    // Quoted names can be case-sensitive, as in PostgreSQL, so the stored spelling is used: a
    // request for "orderid" finds OrderId and quotes it that way. Until the columns are loaded,
    // each name takes the fallback above.
    return quote_identifier(it->first, info.identifiers);
}

std::string table_identifier(const CopyTableInfo& info, const std::string& table) {
    return table_name(table, info.identifiers).sql;
}

void detect_dialect(const DBSession& s, CopyTableInfo& info) {
    // The session pointer may be null here; the dialect then depends on the configured name alone.
    const std::string connector = s.session ? s.session->connector() : std::string();
    // The first match wins, by name or by native connector, ignoring case. Oracle and SQL Server
    // are recognised by name only. When no test matches, dialect_kind keeps its former value,
    // which is kOther in a fresh CopyTableInfo.
    if (iequals(s.name, "mysql") || iequals(connector, "MySQL")) info.dialect_kind = kMySQL;
    else if (iequals(s.name, "sqlite") || iequals(connector, "sqlite")) info.dialect_kind = kSQLite;
    else if (iequals(s.name, "oracle")) info.dialect_kind = kOracle;
    else if (iequals(s.name, "mssql") || iequals(s.name, "freetds")) info.dialect_kind = kSqlServer;
    else if (iequals(s.name, "postgresql") || iequals(connector, "postgresql")) info.dialect_kind = kPostgreSQL;
    // an ODBC driver knows its database's quotes better than the dialect name does
    info.identifiers = odbc_identifier_style(s).value_or(dialect_identifier_style(info.dialect_kind));
}

void create_table_if_requested(DBSession& s, const std::string& table, TObject* data, CopyTableInfo& info) {
    // For dialects other than MySQL and SQLite the request has no effect, so the table must
    // already exist there.
    if (!info.create_table) return;
    if (info.dialect_kind == kMySQL) create_mysql_table(s, table, data, info);
    else if (info.dialect_kind == kSQLite) create_sqlite_table(s, table, data, info);
}

void load_table_info(VYX_State* L, DBSession& s, const std::string& table, CopyTableInfo& info) {
    // An open session is required, as the pointer is used without a test.
    const std::string connector = s.session->connector();
    if (iequals(s.name, "mysql") || iequals(connector, "MySQL")) {
        // Set before read_table_columns, which passes the dialect on to declared_nullability.
        info.dialect_kind = kMySQL;
        info.columns_known = true;
        read_table_columns(L, s, table, info);
        // Key columns cost an extra query and are therefore read only for a merge.
        if (info.merge) mysql_key_columns(s, table, info);
    } else if (iequals(s.name, "postgresql") || iequals(connector, "postgresql")) {
        info.dialect_kind = kPostgreSQL;
        info.columns_known = true;
        read_table_columns(L, s, table, info);
        if (info.merge) postgresql_primary_keys(s, table, info);
    } else if (iequals(s.name, "mssql")) {
        read_table_columns(L, s, table, info);
        // The catalogue pass comes second because it looks up each column in the info.columns that
        // the line above has filled.
        if (connector == "ODBC") read_sqlserver_catalogue(L, s, table, info);
    } else {
        read_table_columns(L, s, table, info);
    }
}

void refine_column_types(CopyTableInfo& info) {
    // SQLite may report a column of dates as a plain number or text. An override turns such a type
    // into 17, so a column reported as 10 has its serials bound as datetimes and not as doubles;
    // types already between 15 and 17 stay. It must follow load_table_info, as it changes only
    // columns already in the map.
    if (info.dialect_kind == kSQLite && !info.type_overrides.empty())
        for (auto& [name, ci] : info.columns)
            if (info.type_overrides.count(name) && (ci.data_type < 15 || ci.data_type > 17)) ci.data_type = 17;
}

}  // namespace vyx::database
