// OP_MUL of a bool array with a number: every element stays true only where it was true and the
// number is true. In place the array is masked; otherwise a new bool array holds the mask.
#include "operators.h"
#include "result_builders.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {

int bool_mask_operator(BoolArray& array, VYX_State* L, TObject* self, TObject* left,
                       TObject* right, TObject* result) {
    TObject* other = (self == left) ? right : left;
    if (!other || vyx_type(other) == VT_TABLE || vyx_type(other) == VT_OBJECT) return 0;
    if (!VYX_NumberCheck(other)) return 0;
    const bool keep = VYX_AsBool(other) != 0;
    if (result == self) {
        if (!keep) std::fill(array.data->begin(), array.data->end(), false);
        return 1;
    }
    xt::xarray<bool> masked = *array.data;
    if (!keep) std::fill(masked.begin(), masked.end(), false);
    store_array_value<XTBool>(L, result, std::move(masked));
    return 1;
}

}  // namespace vyx::array
