// Operators of two int64 arrays, broadcast.
#include "arithmetic_impl.h"

namespace vyx::array {

template int array_pair_operator<XTInt64>(int, HolderOf<XTInt64>&, VYX_State*, bool, bool,
                                        HolderOf<XTInt64>&, TObject*);

}  // namespace vyx::array
