// Operators of int64 arrays with a number.
#include "arithmetic_impl.h"

namespace vyx::array {

template int scalar_operator<XTInt64>(int, HolderOf<XTInt64>&, VYX_State*, bool, bool, const TObject*,
                                    TObject*);

}  // namespace vyx::array
