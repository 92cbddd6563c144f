// Readers that turn script data into an ArrayBuffer: an array literal written in the call, or a
// host table of any nesting depth.
#pragma once

#include "array_buffer.h"

namespace vyx::array {

// Reads the array literal captured in `argument` (type 13). False when the argument is not an
// array literal. Throws for a row that is not a list, or an element that is not a number.
template <class T>
bool literal_to_buffer(VYX_State* L, const TObject* argument, ArrayBuffer<T>& buffer);

// Reads a host table (type 5) of numbers and nested tables. Throws for an element that is
// neither.
template <class T>
void table_to_buffer(VYX_State* L, Hash* table, ArrayBuffer<T>& buffer);

}  // namespace vyx::array
