// Array constructors: functions not written yet answer 0 ("bad arguments").
// Each one moves out of this file when it is implemented.
#include "script_functions.h"

namespace ndarray {

int xarray(VYX_State*, TObject*, int, TObject*) { return 0; }
int xrand(VYX_State*, TObject*, int, TObject*) { return 0; }
int xeye(VYX_State*, TObject*, int, TObject*) { return 0; }
int xzeros(VYX_State*, TObject*, int, TObject*) { return 0; }
int xones(VYX_State*, TObject*, int, TObject*) { return 0; }
int xempty(VYX_State*, TObject*, int, TObject*) { return 0; }
int xarange(VYX_State*, TObject*, int, TObject*) { return 0; }
int xlinspace(VYX_State*, TObject*, int, TObject*) { return 0; }
int xlogspace(VYX_State*, TObject*, int, TObject*) { return 0; }
int xrandn(VYX_State*, TObject*, int, TObject*) { return 0; }
int xrandint(VYX_State*, TObject*, int, TObject*) { return 0; }
int xchoice(VYX_State*, TObject*, int, TObject*) { return 0; }
int xshuffle(VYX_State*, TObject*, int, TObject*) { return 0; }
int xpermutation(VYX_State*, TObject*, int, TObject*) { return 0; }

}  // namespace ndarray
