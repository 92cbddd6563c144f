// Operators of two int arrays, broadcast.
#include "arithmetic_impl.h"

namespace vyx::array {

template int array_pair_operator<XTInt>(int, HolderOf<XTInt>&, VYX_State*, bool, bool,
                                        HolderOf<XTInt>&, TObject*);

}  // namespace vyx::array
