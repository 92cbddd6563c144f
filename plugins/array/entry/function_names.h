// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../function_table.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::array::entry {

inline constexpr const char* kFunctionNames[] = {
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

}  // namespace vyx::array::entry
