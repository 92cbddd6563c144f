// One value of a bulk-copy row bound by copy according to the target column's type.
#ifndef SQLDB_COPY_BIND_H
#define SQLDB_COPY_BIND_H

#include <string>

#include "binding/binding_list.h"
#include "binding/values.h"

#include "vyx/host.h"

namespace vyx::database {

// False when the value cannot go into the column (the caller reports the mismatch).
bool bind_copy_value(BindingList& st, const TObject* v, int code, const std::string& db_encoding,
                     bool nullable, int bind_kind, int dialect_kind);
// Integers in decimal, reals in their shortest round-trip form, anything else "".
std::string value_to_number_text(const TObject* v);

// Elements of bulk copy's column vectors for text-like target columns, read as a value of the
// same column is bound in the row shape: a number as its number text (not the empty default
// of vector elements, which would lose it), narrow text into a wide column converted from the
// code page; anything else the empty default.
std::string read_copy_text(const TObject* v);
WString read_copy_wide(const TObject* v);
Blob read_copy_blob(const TObject* v);

}  // namespace vyx::database

#endif
