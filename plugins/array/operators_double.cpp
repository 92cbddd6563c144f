// Arithmetic and comparison operators of double arrays.
#include "arithmetic_impl.h"

namespace ndarray {

template int arithmetic_operator<XTDouble>(int, HolderOf<XTDouble>&, VYX_State*, TObject*, TObject*,
                                        TObject*, TObject*);

}  // namespace ndarray
