// Operators of two double arrays, broadcast.
#include "arithmetic_impl.h"

namespace vyx::array {

template int array_pair_operator<XTDouble>(int, HolderOf<XTDouble>&, VYX_State*, bool, bool,
                                        HolderOf<XTDouble>&, TObject*);

}  // namespace vyx::array
