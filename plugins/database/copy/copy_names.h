// Bulk copy: how table and column names reach SQL text, and how the database stores them.
#ifndef SQLDB_COPY_NAMES_H
#define SQLDB_COPY_NAMES_H

#include <string>
#include <utility>

namespace vyx::database {

// How a database quotes identifiers and stores names written without quotes.
struct IdentifierStyle {
    char open = '"', close = '"';  // open 0: the database offers no quoting
    enum class Fold { keep, lower, upper } fold = Fold::keep;
};

// The style of a dialect (the DialectKind codes of copy_info.h).
IdentifierStyle dialect_identifier_style(int dialect_kind);

// A name written by the script, made safe for SQL text: a plain ASCII identifier is used as
// written (the database's own case rules apply), a name already quoted in the style's quotes
// (with its closing quotes doubled inside) too; any other name is quoted, its closing quote
// character doubled. Empty names, names holding a NUL byte, and names that need quotes on a
// database without quoting are refused (Poco::Exception).
std::string sql_identifier(const std::string& name, const IdentifierStyle& style);
// A name always quoted (a column name the database reported, a new column of a created table).
std::string quote_identifier(const std::string& name, const IdentifierStyle& style);

// A table name as the script wrote it, optionally schema-qualified ("schema.table"; a dot
// inside quotes belongs to the name; a name of more than two parts is one name).
struct TableName {
    std::string sql;                   // for SQL text
    std::string sql_schema, sql_table;  // its parts (sql_schema empty without a schema)
    std::string schema;  // the parts as the database stores them: quotes removed, plain parts
    std::string table;   //   folded as the style says
};
TableName table_name(const std::string& written, const IdentifierStyle& style);

}  // namespace vyx::database

#endif
