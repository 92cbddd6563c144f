// Operators of two int arrays, broadcast.
#include "arithmetic_impl.h"

namespace ndarray {

template int array_pair_operator<XTInt>(int, HolderOf<XTInt>&, VYX_State*, bool, bool,
                                        HolderOf<XTInt>&, TObject*);

}  // namespace ndarray
