// Text parameters holding a zero byte, refused where they would not arrive whole.
#ifndef SQLDB_ZERO_BYTES_H
#define SQLDB_ZERO_BYTES_H

#include "binding/binding_list.h"
#include "sessions/registry.h"

namespace vyx::database {

// PostgreSQL text can't hold a zero byte, and the ODBC connector hands text to every driver as
// ending at its first one: on such a session, throws Poco::Data::DataException, before anything
// runs, when a text parameter holds one. Other sessions keep such text whole.
void refuse_text_with_zero_bytes(DBSession& s, BindingList& bindings);

}  // namespace vyx::database

#endif
