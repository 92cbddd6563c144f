// The callbacks of the four array object types: create, destroy, member and operator.
// One instance per registered element type (bool, int, int64, double).
#pragma once

#include "element_types.h"
#include "vyx/abi.h"

namespace vyx::array {

// Ignores its arguments; answers a new XTObject of the tag's type without array.
template <class Tag>
void* array_create(VYX_State* L, TObject* args, int argc);

// Deletes the object (and with it the holder and its array); null does nothing.
template <class Tag>
void array_destroy(VYX_State* L, void* object);

// The members "dump", "shape" and "reshape"; 0 for a value without array and for names not
// served.
template <class Tag>
int array_member(VYX_State* L, TObject* self, const char* name, TObject** args, int argc,
                 TObject* result, int is_set);

// Arithmetic, comparison and element access operators.
template <class Tag>
int array_operator(VYX_State* L, int op, TObject* left, TObject* right, TObject* result);

}  // namespace vyx::array
