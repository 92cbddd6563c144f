// The library the host loads: registers the dbi_ functions and the "dbisession" type, then reads
// dbi.ini. The functions live in the body (modules/sqldb_addon_body.so, with POCO, the ODBC
// driver manager and the client libraries), opened when a script first calls one of them.
#include "sessions/config.h"
#include "sessions/config_services.h"
#include "deferred/entry_part.h"
#include "function_names.h"

namespace {

constexpr vyx::deferred::ObjectTypeSpec kObjectTypes[] = {
    {"dbisession", /*has_member=*/true, /*has_operator=*/false},
};

const vyx::database::ConfigServices kConfig{&vyx::database::config_db_url,
                                            &vyx::database::config_max_field_size,
                                            &vyx::database::config_odbc_sql_encoding};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("sqldb_addon", "sqldb_addon_body.so", vyx::database::entry::kFunctionNames,
                              kObjectTypes, &kConfig);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    try {
        if (!vyx::deferred::register_entry(kSpec, ctx, reg)) return 0;
        vyx::database::config_load_at_start();
    } catch (...) {
        // loading never fails the host; a broken configuration reads as absent
    }
    return 1;
}
