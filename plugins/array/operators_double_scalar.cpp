// Operators of double arrays with a number.
#include "arithmetic_impl.h"

namespace vyx::array {

template int scalar_operator<XTDouble>(int, HolderOf<XTDouble>&, VYX_State*, bool, bool, const TObject*,
                                    TObject*);

}  // namespace vyx::array
