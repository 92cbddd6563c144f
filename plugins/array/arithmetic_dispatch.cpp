// Arithmetic and comparison operators: the other operand decides between the number path and
// the array path; everything else does not combine.
#include "operators.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {

template <class Tag>
int arithmetic_operator(int op, HolderOf<Tag>& array, VYX_State* L, TObject* self, TObject* left,
                        TObject* right, TObject* result) {
    const bool self_is_left = (self == left);
    TObject* other = self_is_left ? right : left;
    if (!other) return 0;
    const bool in_place = (result == self);
    switch (vyx_type(other)) {
        case VT_TABLE: return 0;
        case VT_OBJECT: {
            // Only an array of the same element type combines; others (bool arrays, arrays of
            // another element type, foreign objects) do not.
            HolderOf<Tag>* other_array = value_as_array<Tag>(other);
            if (!other_array) return 0;
            return array_pair_operator<Tag>(op, array, L, self_is_left, in_place, *other_array,
                                            result);
        }
        default: break;
    }
    if (!VYX_NumberCheck(other)) return 0;
    return scalar_operator<Tag>(op, array, L, self_is_left, in_place, other, result);
}

template int arithmetic_operator<XTInt>(int, IntArray&, VYX_State*, TObject*, TObject*, TObject*,
                                        TObject*);
template int arithmetic_operator<XTInt64>(int, Int64Array&, VYX_State*, TObject*, TObject*,
                                          TObject*, TObject*);
template int arithmetic_operator<XTDouble>(int, DoubleArray&, VYX_State*, TObject*, TObject*,
                                           TObject*, TObject*);

}  // namespace vyx::array
