// The parts behind the operator callback of the array object types.
//
// Terms: self is the array value the callback works on; other the operand that is not self;
// in place means the result record is the self record itself.
#pragma once

#include "array_value.h"
#include "vyx/abi.h"

namespace vyx::array {

// OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD and OP_LE, OP_GE, OP_LT, OP_GT for int, int64 and
// double arrays, with a number or an array of the same element type as the other operand.
// Answers 0 when the operands do not combine; throws on shapes that do not broadcast and on an
// integer division by zero.
template <class Tag>
int arithmetic_operator(int op, HolderOf<Tag>& array, VYX_State* L, TObject* self, TObject* left,
                        TObject* right, TObject* result);

// The two paths of arithmetic_operator, one translation unit each per element type: the other
// operand is a number, or an array of the same element type.
template <class Tag>
int scalar_operator(int op, HolderOf<Tag>& array, VYX_State* L, bool self_is_left, bool in_place,
                    const TObject* number, TObject* result);
template <class Tag>
int array_pair_operator(int op, HolderOf<Tag>& array, VYX_State* L, bool self_is_left,
                        bool in_place, HolderOf<Tag>& other, TObject* result);

// OP_MUL of a bool array with a number: the array masked by the number's truth value, in place
// or as a new bool array.
int bool_mask_operator(BoolArray& array, VYX_State* L, TObject* self, TObject* left,
                       TObject* right, TObject* result);

// OP_INDEX, OP_SUBSCRIPT_GET and OP_SUBSCRIPT_SET (any element type). Answers 0 for an index
// that is no number, an empty or too long index list, or a value to store that is no number;
// throws std::out_of_range for an index outside its axis.
template <class Tag>
int element_access(int op, HolderOf<Tag>& array, VYX_State* L, TObject* right, TObject* result);

}  // namespace vyx::array
