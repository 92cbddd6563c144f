// The body's view of dbi.ini: the entry part read it when the plug-in loaded and keeps it (and
// reads it again when it changes); these calls reach the entry part's copy.
#include "sessions/config.h"
#include "sessions/config_services.h"
#include "deferred/body_part.h"

namespace vyx::database {
namespace {

const ConfigServices& entry_config() {
    return *static_cast<const ConfigServices*>(vyx::deferred::entry_services());
}

}  // namespace

// Read already, by the entry part at load.
void config_load_at_start() {}

std::string config_db_url(const char* name) { return entry_config().db_url(name); }

int64_t config_max_field_size(const char* name) { return entry_config().max_field_size(name); }

std::string config_odbc_sql_encoding() { return entry_config().odbc_sql_encoding(); }

}  // namespace vyx::database
