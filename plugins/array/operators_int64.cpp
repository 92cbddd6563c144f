// Arithmetic and comparison operators of int64 arrays.
#include "arithmetic_impl.h"

namespace ndarray {

template int arithmetic_operator<XTInt64>(int, HolderOf<XTInt64>&, VYX_State*, TObject*, TObject*,
                                        TObject*, TObject*);

}  // namespace ndarray
