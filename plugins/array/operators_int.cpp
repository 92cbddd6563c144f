// Arithmetic and comparison operators of int arrays.
#include "arithmetic_impl.h"

namespace ndarray {

template int arithmetic_operator<XTInt>(int, HolderOf<XTInt>&, VYX_State*, TObject*, TObject*,
                                        TObject*, TObject*);

}  // namespace ndarray
