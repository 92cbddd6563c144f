// Operators of two double arrays, broadcast.
#include "arithmetic_impl.h"

namespace ndarray {

template int array_pair_operator<XTDouble>(int, HolderOf<XTDouble>&, VYX_State*, bool, bool,
                                        HolderOf<XTDouble>&, TObject*);

}  // namespace ndarray
