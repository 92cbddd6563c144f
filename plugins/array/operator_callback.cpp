// The operator callback of the array object types: picks self, then dispatches on the operator
// code and the element type.
#include <algorithm>

#include "object_callbacks.h"
#include "operators.h"
#include "value/boundary.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

// The array of the callback's own type behind `value`, or null.
template <class Tag>
HolderOf<Tag>* own_array(TObject* value) {
    if (!value || vyx_type(value) != VT_OBJECT) return nullptr;
    return any_as_array<Tag>(VYX_GetAny(value));
}

// OP_EQ and OP_NE: equal when the shapes match and every pair of elements compares equal (a NaN
// equals nothing). The other operand must be an array of the same element type.
template <class Tag>
int whole_array_compare(int op, HolderOf<Tag>& array, VYX_State* L, TObject* other,
                        TObject* result) {
    HolderOf<Tag>* other_array = own_array<Tag>(other);
    if (!other_array) return 0;
    const auto& a = *array.data;
    const auto& b = *other_array->data;
    bool equal = a.dimension() == b.dimension() &&
                 std::equal(a.shape().begin(), a.shape().end(), b.shape().begin());
    if (equal) equal = std::equal(a.storage().begin(), a.storage().end(), b.storage().begin());
    const bool answer = (op == OP_EQ) ? equal : !equal;
    VYX_SetInt(L, result, answer ? 1 : 0);
    return 1;
}

template <class Tag>
int array_operator_dispatch(HolderOf<Tag>& array, VYX_State* L, TObject* self, int op,
                            TObject* left, TObject* right, TObject* result) {
    switch (op) {
        case OP_INDEX:
        case OP_SUBSCRIPT_GET:
        case OP_SUBSCRIPT_SET:
            // The array is always the left operand of element access.
            if (self != left) return 0;
            return element_access<Tag>(op, array, L, right, result);
        default: break;
    }
    if constexpr (std::is_same_v<Tag, XTBool>) {
        if (op == OP_MUL) return bool_mask_operator(array, L, self, left, right, result);
        return 0;
    } else {
        TObject* other = (self == left) ? right : left;
        switch (op) {
            case OP_EQ:
            case OP_NE: return whole_array_compare<Tag>(op, array, L, other, result);
            case OP_MOD:
                // No remainder of double elements.
                if constexpr (std::is_same_v<Tag, XTDouble>) return 0;
                [[fallthrough]];
            case OP_LE:
            case OP_GE:
            case OP_LT:
            case OP_GT:
            case OP_ADD:
            case OP_SUB:
            case OP_MUL:
            case OP_DIV:
                return arithmetic_operator<Tag>(op, array, L, self, left, right, result);
            default: return 0;
        }
    }
}

}  // namespace

template <class Tag>
int array_operator(VYX_State* L, int op, TObject* left, TObject* right, TObject* result) {
    return vyx::guarded_operator(L, [&]() -> int {
        TObject* self = nullptr;
        HolderOf<Tag>* array = own_array<Tag>(left);
        if (array) {
            self = left;
        } else if (op != OP_SUBSCRIPT_GET && op != OP_SUBSCRIPT_SET) {
            array = own_array<Tag>(right);
            if (array) self = right;
        }
        if (!array) return 0;
        return array_operator_dispatch<Tag>(*array, L, self, op, left, right, result);
    });
}

template int array_operator<XTBool>(VYX_State*, int, TObject*, TObject*, TObject*);
template int array_operator<XTInt>(VYX_State*, int, TObject*, TObject*, TObject*);
template int array_operator<XTInt64>(VYX_State*, int, TObject*, TObject*, TObject*);
template int array_operator<XTDouble>(VYX_State*, int, TObject*, TObject*, TObject*);

}  // namespace vyx::array
