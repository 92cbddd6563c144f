// Registered names that compute nothing yet. Each reports that it is not implemented (a script
// error, the call answers 0) instead of answering success without a result.
#include <string>

#include "../script_functions.h"
#include "compute_common.h"

namespace ndarray {

using namespace compute;

namespace {

int not_implemented(VYX_State* L, const char* name) {
    return script_call(L, [&]() -> int { fail(std::string(name) + " is not implemented."); });
}

}  // namespace

int xremainder(VYX_State* L, TObject*, int, TObject*) { return not_implemented(L, "xremainder"); }
int xclip(VYX_State* L, TObject*, int, TObject*) { return not_implemented(L, "xclip"); }
int xfma(VYX_State* L, TObject*, int, TObject*) { return not_implemented(L, "xfma"); }
int xinterp(VYX_State* L, TObject*, int, TObject*) { return not_implemented(L, "xinterp"); }
int xpow(VYX_State* L, TObject*, int, TObject*) { return not_implemented(L, "xpow"); }
int xsearchsorted(VYX_State* L, TObject*, int, TObject*) {
    return not_implemented(L, "xsearchsorted");
}
int xmatrix_power(VYX_State* L, TObject*, int, TObject*) {
    return not_implemented(L, "xmatrix_power");
}

}  // namespace ndarray
