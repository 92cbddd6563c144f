// Array computations: functions not written yet answer 0 ("bad arguments").
// Each one moves out of this file when it is implemented.
#include "../script_functions.h"

namespace ndarray {

// The parameters have no names because nothing reads them: arguments are not inspected, the result
// value is left as the caller passed it, and no script error is raised. The 0 returned is the only
// signal the caller gets, the same for good and bad arguments.
int xamin(VYX_State*, TObject*, int, TObject*) { return 0; }
int xamax(VYX_State*, TObject*, int, TObject*) { return 0; }
// When a real body is added in another source file under the same namespace and signature, this
// line has to go in the same change, since two definitions of one function break the link.
int xsum(VYX_State*, TObject*, int, TObject*) { return 0; }
int xargmin(VYX_State*, TObject*, int, TObject*) { return 0; }
int xargmax(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsort(VYX_State*, TObject*, int, TObject*) { return 0; }
int xargsort(VYX_State*, TObject*, int, TObject*) { return 0; }
int xunique(VYX_State*, TObject*, int, TObject*) { return 0; }
int xpartition(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsetdiff1d(VYX_State*, TObject*, int, TObject*) { return 0; }
int xdiff(VYX_State*, TObject*, int, TObject*) { return 0; }
int xargpartition(VYX_State*, TObject*, int, TObject*) { return 0; }
int xmedian(VYX_State*, TObject*, int, TObject*) { return 0; }
int xprod(VYX_State*, TObject*, int, TObject*) { return 0; }
int xmean(VYX_State*, TObject*, int, TObject*) { return 0; }
int xstddev(VYX_State*, TObject*, int, TObject*) { return 0; }
int xvariance(VYX_State*, TObject*, int, TObject*) { return 0; }
int xtrapz(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcount_nonzero(VYX_State*, TObject*, int, TObject*) { return 0; }
// No exception boundary is needed here, as returning a constant cannot throw. A body that
// allocates or calls fail() does need one; script_call in compute_common.h turns an exception into
// a script error and also answers 0.
int xabs(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsign(VYX_State*, TObject*, int, TObject*) { return 0; }
int xremainder(VYX_State*, TObject*, int, TObject*) { return 0; }
int xminimum(VYX_State*, TObject*, int, TObject*) { return 0; }
int xmaximum(VYX_State*, TObject*, int, TObject*) { return 0; }
int xclip(VYX_State*, TObject*, int, TObject*) { return 0; }
int xfma(VYX_State*, TObject*, int, TObject*) { return 0; }
int xinterp(VYX_State*, TObject*, int, TObject*) { return 0; }
int xrad2deg(VYX_State*, TObject*, int, TObject*) { return 0; }
int xdegrees(VYX_State*, TObject*, int, TObject*) { return 0; }
int xdeg2rad(VYX_State*, TObject*, int, TObject*) { return 0; }
int xradians(VYX_State*, TObject*, int, TObject*) { return 0; }
int xexp(VYX_State*, TObject*, int, TObject*) { return 0; }
int xexpm1(VYX_State*, TObject*, int, TObject*) { return 0; }
int xlog(VYX_State*, TObject*, int, TObject*) { return 0; }
int xlog1p(VYX_State*, TObject*, int, TObject*) { return 0; }
int xpow(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsqrt(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsquare(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcube(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcbrt(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsin(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcos(VYX_State*, TObject*, int, TObject*) { return 0; }
int xtan(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsinh(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcosh(VYX_State*, TObject*, int, TObject*) { return 0; }
int xtanh(VYX_State*, TObject*, int, TObject*) { return 0; }
int xerf(VYX_State*, TObject*, int, TObject*) { return 0; }
int xtgamma(VYX_State*, TObject*, int, TObject*) { return 0; }
int xlgamma(VYX_State*, TObject*, int, TObject*) { return 0; }
int xisnan(VYX_State*, TObject*, int, TObject*) { return 0; }
int xisinf(VYX_State*, TObject*, int, TObject*) { return 0; }
int xisfinite(VYX_State*, TObject*, int, TObject*) { return 0; }
// The argument count is ignored too, so a call with no arguments and one with two arrays get the
// same answer.
int xsearchsorted(VYX_State*, TObject*, int, TObject*) { return 0; }
int xhistogram(VYX_State*, TObject*, int, TObject*) { return 0; }
int xhistogram_bin_edges(VYX_State*, TObject*, int, TObject*) { return 0; }
int xbincount(VYX_State*, TObject*, int, TObject*) { return 0; }
int xdigitize(VYX_State*, TObject*, int, TObject*) { return 0; }
// This function and the ones below it call no BLAS or LAPACK routine, so a script that uses them
// does not cause the library to be opened or its worker threads to be started.
int xdot(VYX_State*, TObject*, int, TObject*) { return 0; }
int xvdot(VYX_State*, TObject*, int, TObject*) { return 0; }
int xouter(VYX_State*, TObject*, int, TObject*) { return 0; }
int xmatrix_power(VYX_State*, TObject*, int, TObject*) { return 0; }
int xkron(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcholesky(VYX_State*, TObject*, int, TObject*) { return 0; }
int xqr(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsvd(VYX_State*, TObject*, int, TObject*) { return 0; }
int xeig(VYX_State*, TObject*, int, TObject*) { return 0; }
int xeigvals(VYX_State*, TObject*, int, TObject*) { return 0; }
int xeigh(VYX_State*, TObject*, int, TObject*) { return 0; }
int xeigvalsh(VYX_State*, TObject*, int, TObject*) { return 0; }
int xnorm(VYX_State*, TObject*, int, TObject*) { return 0; }
int xcond(VYX_State*, TObject*, int, TObject*) { return 0; }
int xdet(VYX_State*, TObject*, int, TObject*) { return 0; }
int xmatrix_rank(VYX_State*, TObject*, int, TObject*) { return 0; }
int xslogdet(VYX_State*, TObject*, int, TObject*) { return 0; }
int xtrace(VYX_State*, TObject*, int, TObject*) { return 0; }
int xinv(VYX_State*, TObject*, int, TObject*) { return 0; }
int xpinv(VYX_State*, TObject*, int, TObject*) { return 0; }
int xsolve(VYX_State*, TObject*, int, TObject*) { return 0; }
// Because the result is not written, a caller must check the returned status before it reads a
// value from there.
int xlstsq(VYX_State*, TObject*, int, TObject*) { return 0; }

}  // namespace ndarray
