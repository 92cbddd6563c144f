// The configuration is read by the entry part when the plug-in loads (entry/entry.cpp, with
// config.cpp); the body reaches it through these functions, which the entry part lends it
// (config_link.cpp).
#ifndef SQLDB_CONFIG_SERVICES_H
#define SQLDB_CONFIG_SERVICES_H

#include <cstdint>
#include <string>

namespace vyx::database {

struct ConfigServices {
    std::string (*db_url)(const char* name);
    int64_t (*max_field_size)(const char* name);
    std::string (*odbc_sql_encoding)();
};

}  // namespace vyx::database

#endif
