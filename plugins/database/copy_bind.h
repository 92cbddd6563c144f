// One value of a bulk-copy row bound by copy according to the target column's type.
#ifndef SQLDB_COPY_BIND_H
#define SQLDB_COPY_BIND_H

#include <string>

#include "binding_list.h"

#include "vyx/host.h"

namespace sqldb {

// False when the value cannot go into the column (the caller reports the mismatch).
bool bind_copy_value(BindingList& st, const TObject* v, int code, const std::string& db_encoding,
                     bool nullable, int bind_kind, int dialect_kind);
// Integers in decimal, reals in their shortest round-trip form, anything else "".
std::string value_to_number_text(const TObject* v);

}  // namespace sqldb

#endif
