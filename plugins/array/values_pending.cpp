// Array constructors: functions not written yet answer 0 ("bad arguments").
// Each one moves out of this file when it is implemented.
#include "script_functions.h"

namespace ndarray {

int xarray(VYX_State*, TObject*, int, TObject*) { return 0; }

}  // namespace ndarray
