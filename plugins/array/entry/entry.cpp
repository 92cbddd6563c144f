// The library the host loads: registers the 93 array functions and the four array object types.
// They live in the body (modules/ndarray_addon_body.so, with xtensor's code, SLEEF and the
// instruction-set kernels), opened when a script first calls one of them.
#include "deferred/entry_part.h"

namespace {

// The names the body registers (../function_table.cpp), each once.
constexpr const char* kFunctionNames[] = {
    "xarray", "xrand", "xamin", "xamax", "xsum", "xeye", "xzeros", "xones", "xempty", "xarange",
    "xlinspace", "xlogspace", "xargmin", "xargmax", "xsort", "xargsort", "xunique", "xpartition",
    "xsetdiff1d", "xdiff", "xargpartition", "xmedian", "xrandn", "xrandint", "xchoice", "xshuffle",
    "xpermutation", "xprod", "xmean", "xstddev", "xvariance", "xtrapz", "xcount_nonzero", "xabs",
    "xsign", "xremainder", "xminimum", "xmaximum", "xclip", "xfma", "xinterp", "xrad2deg",
    "xdegrees", "xdeg2rad", "xradians", "xexp", "xexpm1", "xlog", "xlog1p", "xpow", "xsqrt",
    "xsquare", "xcube", "xcbrt", "xsin", "xcos", "xtan", "xsinh", "xcosh", "xtanh", "xerf",
    "xtgamma", "xlgamma", "xisnan", "xisinf", "xisfinite", "xsearchsorted", "xhistogram",
    "xhistogram_bin_edges", "xbincount", "xdigitize", "xdot", "xvdot", "xouter", "xmatrix_power",
    "xkron", "xcholesky", "xqr", "xsvd", "xeig", "xeigvals", "xeigh", "xeigvalsh", "xnorm",
    "xcond", "xdet", "xmatrix_rank", "xslogdet", "xtrace", "xinv", "xpinv", "xsolve", "xlstsq",
};
static_assert(sizeof kFunctionNames / sizeof kFunctionNames[0] == 93);

// Every array type has member and operator callbacks (../plugin_entry.cpp).
constexpr vyx::deferred::ObjectTypeSpec kObjectTypes[] = {
    {"$xboolarray", true, true},
    {"$xintarray", true, true},
    {"$xint64array", true, true},
    {"$xdoublearray", true, true},
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("ndarray_addon", "ndarray_addon_body.so", kFunctionNames, kObjectTypes);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
