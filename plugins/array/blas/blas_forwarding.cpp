// The BLAS and LAPACK routines the array computations call, defined here as forwarding functions
// into the library opened at first use (blas_library.h). The declarations come from the headers
// the computations compile against, so a parameter list that drifted from them would not
// compile. The definitions are hidden: they serve this plug-in only.
#include <xtensor-blas/xblas_config.hpp>
#include <xflens/cxxblas/drivers/cblas.h>
#include <xflens/cxxlapack/netlib/netlib.h>

#include "blas_library.h"

// One call of the library routine of the same name as the function being defined; the routine
// is looked up once per function.
#define NDARRAY_FORWARD(name, ...)                                                          \
    static const auto library_routine = vyx::array::blas::routine_as<decltype(&name)>(#name); \
    return library_routine(__VA_ARGS__)

extern "C" {

// In the macro, decltype(&cblas_ddot) is the type the header declares for this very function, and
// #name gives the string to look up. The lookup uses the handle of the opened library, so it finds
// the library's routine and not this definition, which would otherwise call itself without end.
double cblas_ddot(CBLAS_INT n, const double* x, CBLAS_INT incX, const double* y,
                  CBLAS_INT incY) {
    // The static pointer is set once, even when several threads make the first call together. If
    // the lookup throws, it stays unset and the next call tries again; after a failed dlopen that
    // gives the same error, because library() keeps its result.
    NDARRAY_FORWARD(cblas_ddot, n, x, incX, y, incY);
}

// The macro's return statement is valid in a void function because the call it returns is void as
// well. y is input and output: it receives alpha * op(A) * x + beta * y.
void cblas_dgemv(enum CBLAS_ORDER order, enum CBLAS_TRANSPOSE trans, CBLAS_INT m, CBLAS_INT n,
                 double alpha, const double* A, CBLAS_INT ldA, const double* x, CBLAS_INT incX,
                 double beta, double* y, CBLAS_INT incY) {
    NDARRAY_FORWARD(cblas_dgemv, order, trans, m, n, alpha, A, ldA, x, incX, beta, y, incY);
}

// Sizes and leading dimensions are passed on unchecked, so the caller must get them right. For a
// row-major 2 by 3 matrix times a 3 by 4 one, untransposed, m is 2, n is 4 and k is 3, with ldA at
// least 3 and ldB and ldC at least 4.
void cblas_dgemm(enum CBLAS_ORDER order, enum CBLAS_TRANSPOSE transA,
                 enum CBLAS_TRANSPOSE transB, CBLAS_INT m, CBLAS_INT n, CBLAS_INT k,
                 double alpha, const double* A, CBLAS_INT ldA, const double* B, CBLAS_INT ldB,
                 double beta, double* C, CBLAS_INT ldC) {
    NDARRAY_FORWARD(cblas_dgemm, order, transA, transB, m, n, k, alpha, A, ldA, B, ldB, beta, C,
                    ldC);
}

// Only the triangle of C named by upLo is written; a caller that needs the full matrix has to
// mirror it.
void cblas_dsyrk(enum CBLAS_ORDER order, enum CBLAS_UPLO upLo, enum CBLAS_TRANSPOSE trans,
                 CBLAS_INT n, CBLAS_INT k, double alpha, const double* A, CBLAS_INT ldA,
                 double beta, double* C, CBLAS_INT ldC) {
    NDARRAY_FORWARD(cblas_dsyrk, order, upLo, trans, n, k, alpha, A, ldA, beta, C, ldC);
}

}  // extern "C"

namespace cxxlapack {
extern "C" {

// The LAPACK definitions stand in cxxlapack so that they match the declarations there. With C
// linkage the namespace is not part of the symbol, and #name leaves it out too, so the string
// looked up is plain "dgeev_".
void dgeev_(const char* jobvl, const char* jobvr, const INTEGER* n, DOUBLE* a, const INTEGER* lda,
            DOUBLE* wr, DOUBLE* wi, DOUBLE* vl, const INTEGER* ldvl, DOUBLE* vr,
            const INTEGER* ldvr, DOUBLE* work, const INTEGER* lwork, INTEGER* info) {
    NDARRAY_FORWARD(dgeev_, jobvl, jobvr, n, a, lda, wr, wi, vl, ldvl, vr, ldvr, work, lwork,
                    info);
}

// Failures arrive in two ways: a missing library or routine throws before LAPACK runs, while a
// numerical failure only shows as a nonzero *info, which is passed on without being looked at.
void dgelsd_(const INTEGER* m, const INTEGER* n, const INTEGER* nrhs, const DOUBLE* a,
             const INTEGER* lda, DOUBLE* b, const INTEGER* ldb, DOUBLE* s, const DOUBLE* rcond,
             INTEGER* rank, DOUBLE* work, const INTEGER* lwork, INTEGER* iwork, INTEGER* info) {
    NDARRAY_FORWARD(dgelsd_, m, n, nrhs, a, lda, b, ldb, s, rcond, rank, work, lwork, iwork,
                    info);
}

// A call with *lwork of -1 only asks for the best workspace size, returned in work[0]. That query
// takes the same path, so it can be the call that opens the library.
void dgeqrf_(const INTEGER* m, const INTEGER* n, DOUBLE* a, const INTEGER* lda, DOUBLE* tau,
             DOUBLE* work, const INTEGER* lwork, INTEGER* info) {
    NDARRAY_FORWARD(dgeqrf_, m, n, a, lda, tau, work, lwork, info);
}

// iwork has no length argument: the caller must provide 8 * min(m, n) integers, 24 for a 3 by 5
// matrix.
void dgesdd_(const char* jobz, const INTEGER* m, const INTEGER* n, DOUBLE* a, const INTEGER* lda,
             DOUBLE* s, DOUBLE* u, const INTEGER* ldu, DOUBLE* vt, const INTEGER* ldvt,
             DOUBLE* work, const INTEGER* lwork, INTEGER* iwork, INTEGER* info) {
    NDARRAY_FORWARD(dgesdd_, jobz, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, iwork, info);
}

// Overwrites a with its LU factors and b with the solution, so a caller that still needs either
// must pass a copy.
void dgesv_(const INTEGER* n, const INTEGER* nrhs, DOUBLE* a, const INTEGER* lda, INTEGER* ipiv,
            DOUBLE* b, const INTEGER* ldb, INTEGER* info) {
    NDARRAY_FORWARD(dgesv_, n, nrhs, a, lda, ipiv, b, ldb, info);
}

// Has to run before dgetri_ and dgetrs_: both read the factors it leaves in a together with the
// row swaps in ipiv.
void dgetrf_(const INTEGER* m, const INTEGER* n, DOUBLE* a, const INTEGER* lda, INTEGER* ipiv,
             INTEGER* info) {
    NDARRAY_FORWARD(dgetrf_, m, n, a, lda, ipiv, info);
}

void dgetri_(const INTEGER* n, DOUBLE* a, const INTEGER* lda, const INTEGER* ipiv, DOUBLE* work,
             const INTEGER* lwork, INTEGER* info) {
    NDARRAY_FORWARD(dgetri_, n, a, lda, ipiv, work, lwork, info);
}

void dgetrs_(const char* trans, const INTEGER* n, const INTEGER* nrhs, const DOUBLE* a,
             const INTEGER* lda, const INTEGER* ipiv, DOUBLE* b, const INTEGER* ldb,
             INTEGER* info) {
    NDARRAY_FORWARD(dgetrs_, trans, n, nrhs, a, lda, ipiv, b, ldb, info);
}

// Takes a and tau as dgeqrf_ left them and overwrites a with Q, so R must be copied from the upper
// triangle before this call.
void dorgqr_(const INTEGER* m, const INTEGER* n, const INTEGER* k, DOUBLE* a, const INTEGER* lda,
             const DOUBLE* tau, DOUBLE* work, const INTEGER* lwork, INTEGER* info) {
    NDARRAY_FORWARD(dorgqr_, m, n, k, a, lda, tau, work, lwork, info);
}

// A positive *info means that the matrix is not positive definite, and the factorization was not
// completed.
void dpotrf_(const char* uplo, const INTEGER* n, DOUBLE* a, const INTEGER* lda, INTEGER* info) {
    NDARRAY_FORWARD(dpotrf_, uplo, n, a, lda, info);
}

// There are two workspaces to size: -1 in *lwork or *liwork makes the call a query that returns
// both sizes, in work[0] and iwork[0].
void dsyevd_(const char* jobz, const char* uplo, const INTEGER* n, DOUBLE* a, const INTEGER* lda,
             DOUBLE* w, DOUBLE* work, const INTEGER* lwork, INTEGER* iwork,
             const INTEGER* liwork, INTEGER* info) {
    NDARRAY_FORWARD(dsyevd_, jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info);
}

}  // extern "C"
}  // namespace cxxlapack
