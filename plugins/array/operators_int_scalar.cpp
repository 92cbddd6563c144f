// Operators of int arrays with a number.
#include "arithmetic_impl.h"

namespace vyx::array {

template int scalar_operator<XTInt>(int, HolderOf<XTInt>&, VYX_State*, bool, bool, const TObject*,
                                    TObject*);

}  // namespace vyx::array
