// Bulk copy: what is known of the target table, and the helpers that fill it.
#ifndef SQLDB_COPY_INFO_H
#define SQLDB_COPY_INFO_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "copy/copy_names.h"
#include "sessions/registry.h"
#include "value/arg_info.h"
#include "vyx/host.h"

namespace vyx::database {

struct ColumnInfo {
    int32_t data_type = 20;
    int32_t native_type = 0;
    int32_t nullable = 0;
};

enum DialectKind { kOther = 0, kMySQL = 1, kOracle = 2, kSQLite = 3, kSqlServer = 4, kPostgreSQL = 5 };

struct CopyTableInfo {
    std::map<std::string, ColumnInfo, vyx::ILess> columns;
    std::map<std::string, ColumnInfo, vyx::ILess> key_columns;
    std::vector<std::string> column_names;
    bool columns_known = false;
    bool merge = false;
    bool create_table = false;
    int32_t batch = 0;
    std::string db_encoding;
    std::map<std::string, int32_t, vyx::ILess> type_overrides;
    std::map<std::string, int32_t, vyx::ILess> bind_kinds;
    int32_t dialect_kind = kOther;
    // how names reach SQL text: the dialect's quotes, or what an ODBC driver says it uses
    IdentifierStyle identifiers;

    int32_t column_type(const std::string& name) const;
    bool nullable(const std::string& name) const;
    int32_t bind_kind(const std::string& name) const;
};

// Names reach SQL text only through these (copy_names.h). A column of the target table: the
// database's own spelling, quoted, when the table reports the column (any letter case);
// otherwise as sql_identifier gives it.
std::string column_identifier(const CopyTableInfo& info, const std::string& name);
// The target table's name for SQL text.
std::string table_identifier(const CopyTableInfo& info, const std::string& table);

// Appends item to list, after separator when list is not empty.
inline void append_joined(std::string& list, const char* separator, const std::string& item) {
    if (!list.empty()) list.append(separator);
    list.append(item);
}

void detect_dialect(const DBSession& s, CopyTableInfo& info);
void create_table_if_requested(DBSession& s, const std::string& table, TObject* data, CopyTableInfo& info);
void load_table_info(VYX_State* L, DBSession& s, const std::string& table, CopyTableInfo& info);
void refine_column_types(CopyTableInfo& info);

}  // namespace vyx::database

#endif
