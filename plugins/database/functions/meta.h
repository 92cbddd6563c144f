// Catalogue listings of ODBC connections, shared by dbi_meta and bulk copy.
#ifndef SQLDB_META_H
#define SQLDB_META_H

#include <optional>
#include <string>

#include "copy/copy_names.h"
#include "sessions/registry.h"
#include "vyx/host.h"

namespace vyx::database {

struct CatalogueNames {
    std::optional<std::string> catalog, schema, object;
};

// 0 procs, 1 proc, 2 table, 3 pk, 4 fk, 5 tables; -1 for another kind (any letter case).
int catalogue_kind(const std::string& kind);
// [0, rows] or [-1, ODBC diagnostics] into result.
void catalogue_list(VYX_State* L, DBSession& s, int which, const CatalogueNames& names, TObject* result);
// How the ODBC driver of session s quotes identifiers and stores unquoted names; nothing when
// it is no ODBC session or the driver can't say.
std::optional<IdentifierStyle> odbc_identifier_style(const DBSession& s);

}  // namespace vyx::database

#endif
