// The configuration file "dbi.ini": database names mapped to connection URIs and field sizes,
// and the text encoding of SQL sent to ODBC sessions.
//
// The file is looked for in the folder named by the environment variable VYX_DBI_CONFIG_DIR
// when it is set and not empty, otherwise in the host program's folder. Sections and keys ignore
// letter case:
//   [default]  odbc_sql_encoding = GB18030
//   [db:main]  url = sqlite:///var/lib/app/main.db
//              maxFieldSize = 1048576
#ifndef SQLDB_CONFIG_H
#define SQLDB_CONFIG_H

#include <cstdint>
#include <string>

namespace vyx::database {

inline constexpr int64_t kDefaultMaxFieldSize = 104857600;

// Reads the file at load time (PKG_Init).
void config_load_at_start();
// "db:<name>.url", empty when absent; reads the file again first when it changed.
std::string config_db_url(const char* name);
// "db:<name>.maxFieldSize", kDefaultMaxFieldSize when absent or not a whole number.
int64_t config_max_field_size(const char* name);
// "default.odbc_sql_encoding": "UTF-8" when absent, empty when there is no file.
std::string config_odbc_sql_encoding();

}  // namespace vyx::database

#endif
