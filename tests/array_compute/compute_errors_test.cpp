// Faulty calls of the array computations run one after another in one host process: each must
// end in a script error with the expected text, and the host must go on working afterwards.
// Objects of other types are never taken for arrays.
#include <gtest/gtest.h>

#include <string>

#include "vyx/embed.h"
#include "vyx/host.h"

namespace {

class ArrayComputeErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(vyx::embed::load_plugin(NDARRAY_PLUGIN_PATH, &error)) << error;
        // An object type whose name is a prefix of an array type's name; its payload is no
        // array, so mistaking it for one would read foreign memory.
        const char* name = "$xdoublearra";
        VYX_RegisterAnyMan(name, VYX_NewAnyMan(name, foreign_create, foreign_destroy, nullptr,
                                               nullptr, nullptr));
        vyx::embed::register_function("foreign", make_foreign);
    }
    static void* foreign_create(VYX_State*, TObject*, int) { return new int[2]{7, 7}; }
    static void foreign_destroy(VYX_State*, void* p) { delete[] static_cast<int*>(p); }
    static int make_foreign(VYX_State* L, TObject*, int, TObject* result) {
        VYX_SetTypeAny(L, result, VYX_NewAny(L, "$xdoublearra", nullptr, 0));
        return 1;
    }

    static vyx::embed::RunResult run(const std::string& source) {
        return vyx::embed::run_script(source, "<compute>", true);
    }
};

struct ErrorCase {
    const char* script;
    const char* message;  // part of the expected error text
};

const ErrorCase kErrorCases[] = {
    // Statistics, sorting and partitioning of arrays without the needed elements or axis.
    {"xmedian(xarray(@double(0)));", "xmedian: the array is empty."},
    {"xtrapz(xargmax(xarray(@int, @[1, 2])));",
     "xtrapz: the array has no axis to integrate along."},
    {"xtrapz(xarray(@double(0, 3)));", "xtrapz: the integral has no element."},
    {"xsort(xargmax(xarray(@int, @[1, 2])));", "xsort: a 0-dimensional array has no axis."},
    {"xpartition(xarray(@int, @[3, 1, 2]), 3);",
     "xpartition: kth 3 is out of range for an axis of length 3."},
    {"xargpartition(xarray(@int64, @[3, 1, 2]), -1L);", "xargpartition: kth -1 is out of range"},
    {"xsetdiff1d(xarray(@int, @[1]), xarray(@double, @[1]));",
     "xsetdiff1d: both arrays must have the same element type."},
    // Histograms: bin counts and ranges that cannot be binned, counts that cannot be made.
    {"xhistogram(xarray(@double, @[1, 2]), 0);",
     "xhistogram: the number of bins must be at least 1."},
    {"xhistogram(xarray(@double, @[1, 2]), 1000000000);",
     "xhistogram: the number of bins 1000000000 is too large."},
    {"inf := 1.0 / 0.0; xhistogram(xarray(@double, @[1, inf]));",
     "xhistogram: the range of the data is not finite."},
    {"nan := 0.0 / 0.0; xhistogram_bin_edges(xarray(@double, @[nan]), xarray(@int, @[1]));",
     "xhistogram_bin_edges: the range of the data is not finite."},
    {"xbincount(xarray(@int, @[1, -1]));",
     "Data argument for bincount can only contain positive integers!"},
    {"xbincount(xarray(@int64, @[9223372036854775807L]));",
     "xbincount: the largest value 9223372036854775807 is too large."},
    // Element-wise functions: shapes that do not broadcast, integer division by zero.
    {"xmaximum(xarray(@double(2, 3)), xarray(@double(2)));",
     "Incompatible dimension of arrays, compile in DEBUG for more info"},
    {"xremainder(xarray(@int(2, 3)), xarray(@int, @[1, 2]));",
     "Incompatible dimension of arrays"},
    {"xremainder(xarray(@int, @[1, 2]), 0);", "xremainder: integer division by zero."},
    {"xinterp(1, xarray(@double, @[1, 2]), xarray(@double, @[1]));",
     "xinterp: xp and fp must have the same length."},
    // Small operands whose broadcast result, product or factor would pass the size limit of the
    // constructors, counted in the result's element type, are refused before anything is
    // allocated.
    {"xminimum(xzeros(23200, 1), xzeros(1, 23200));",
     "xminimum: the result array of shape (23200, 23200) would be larger than 4 GiB"},
    {"xmaximum(xarray(@int(23200, 1)), xarray(@int(1, 23200)));",
     "xmaximum: the result array of shape (23200, 23200) would be larger than 4 GiB"},
    {"xpow(xzeros(1, 23200), xzeros(23200, 1));",
     "xpow: the result array of shape (23200, 23200)"},
    {"xclip(xarray(@int(32768, 1)), xarray(@int(1, 32769)), 5);",
     "xclip: the result array of shape (32768, 32769) would be larger than 4 GiB"},
    {"xclip(xzeros(23200, 1), 0, xzeros(23200));",
     "xclip: the result array of shape (23200, 23200)"},
    {"xremainder(xzeros(23200, 1), xones(1, 23200));",
     "xremainder: the result array of shape (23200, 23200)"},
    {"xfma(xzeros(23200), xzeros(23200, 1), 1);",
     "xfma: the result array of shape (23200, 23200)"},
    {"xouter(xzeros(23200), xzeros(23200));",
     "xouter: the result array of shape (23200, 23200) would be larger than 4 GiB"},
    {"xouter(xarray(@int(32768)), xzeros(32769));",
     "xouter: the result array of shape (32768, 32769)"},
    {"xkron(xzeros(23200, 1), xzeros(1, 23200));",
     "xkron: the result array of shape (23200, 23200)"},
    {"xkron(xarray(@int64(200, 200)), xarray(@int64(200, 200)));",
     "xkron: the result array of shape (40000, 40000)"},
    {"xdot(xzeros(23200, 1), xzeros(1, 23200));",
     "xdot: the result array of shape (23200, 23200) would be larger than 4 GiB"},
    {"xdot(xzeros(23200, 0), xzeros(0, 23200));",
     "xdot: the result array of shape (23200, 23200)"},
    // An int and a double array are multiplied as doubles, which is the array held to the limit.
    {"xdot(xarray(@int(23200, 1)), xzeros(1, 23200));",
     "xdot: the result array of shape (23200, 23200)"},
    {"xsvd(xzeros(23200, 1));", "xsvd: the result array of shape (23200, 23200) would be larger"},
    {"xsvd(xzeros(1, 23200));", "xsvd: the result array of shape (23200, 23200) would be larger"},
    // Products of operands whose shapes do not fit.
    {"xdot(xarray(@int, @[1, 2, 3]), xarray(@int, @[1, 2]));", "Dot: shape mismatch."},
    {"xdot(xarray(@double, @[1, 2, 3]), xarray(@double(2, 2)));", "Dot: shape mismatch."},
    {"xdot(xarray(@double(2, 3)), xarray(@double(2, 3)));", "Dot: shape mismatch."},
    {"xdot(xarray(@int64(2, 3)), xarray(@int(2, 3)));", "Dot: shape mismatch."},
    {"xvdot(xarray(@int, @[1, 2, 3]), xarray(@int, @[1, 2]));",
     "xvdot: the second array has 2 elements along its first dimension, the first 3."},
    {"xouter(xargmax(xarray(@int, @[1, 2])), xarray(@int, @[1]));",
     "xouter: a 0-dimensional array has no first dimension."},
    {"xkron(xarray(@int, @[1, 2]), xarray(@int, @[[1]]));",
     "xkron: both arrays must be 2-dimensional, got shapes (2) and (1, 1)."},
    {"xmatrix_power(xarray(@int, @[[1, 2]]), 2);",
     "Last 2 dimensions of the array must be square."},
    {"xmatrix_power(xarray(@int, @[[1]]), -1);",
     "xmatrix_power: negative powers need a double matrix."},
    // Linear algebra: ranks, shapes and emptiness are checked before LAPACK is called.
    {"xinv(xarray(@double(0, 0)));", "xinv: the matrix is empty."},
    {"xinv(xarray(@double, @[1, 2]));", "xinv: expected a 2-dimensional matrix, got shape (2)."},
    {"xinv(xvdot(xarray(@double, @[1]), xarray(@double, @[2])));",
     "xinv: expected a 2-dimensional matrix, got shape ()."},
    {"xdet(xarray(@double(2, 3)));", "Last 2 dimensions of the array must be square."},
    {"xeig(xarray(@double(2, 3)));", "Last 2 dimensions of the array must be square."},
    {"xcholesky(xarray(@double(2, 2, 2)));", "xcholesky: expected a 2-dimensional matrix"},
    {"xtrace(xarray(@int, @[1, 2]));",
     "xtrace: the array needs at least 2 dimensions, got shape (2)."},
    {"xnorm(xarray(@double(2, 2, 2)));", "Norm not implemented!"},
    {"xsolve(xarray(@double, @[[1, 0, 0], [0, 1, 0], [0, 0, 1]]), xarray(@double, @[1, 2]));",
     "xsolve: the right-hand side has 2 rows, the matrix 3."},
    {"xsolve(xarray(@double, @[[1, 0, 0], [0, 1, 0], [0, 0, 1]]), xarray(@double, @[1, 2, 3, 4]));",
     "xsolve: the right-hand side has 4 rows, the matrix 3."},
    {"xlstsq(xarray(@double, @[[1, 0], [0, 1], [1, 1]]), xarray(@double, @[1, 2]));",
     "Shape of 'b' for lstsq does not match."},
    {"xlstsq(xarray(@double, @[[1, 0], [0, 1]]), xarray(@double(2, 1, 1)));",
     "Expected 1- or 2D expression for A."},
    // Numerical failures keep the library's messages.
    {"xcholesky(xarray(@double, @[[1, 2], [2, 1]]));", "Cholesky decomposition failed."},
    {"xinv(xarray(@double, @[[1, 2], [2, 4]]));", "Singular matrix not invertible (getrf)."},
    {"xcond(xarray(@double, @[[1, 2], [2, 4]]));", "Singular matrix not invertible (getrf)."},
    {"xsolve(xarray(@double, @[[1, 2], [2, 4]]), xarray(@double, @[1, 2]));",
     "The solution could not be computed"},
    {"xeigvals(xarray(@double, @[[0, -1], [1, 0]]));",
     "xeigvals: the eigenvalues are complex, which arrays cannot hold."},
    // Iterative routines are fed finite numbers only.
    {"nan := 0.0 / 0.0; xsvd(xarray(@double, @[[1, nan], [0, 1]]));",
     "xsvd: the array contains NaN or infinite values."},
    {"inf := 1.0 / 0.0; xeigh(xarray(@double, @[[inf, 0], [0, 1]]));",
     "xeigh: the array contains NaN or infinite values."},
};

TEST_F(ArrayComputeErrors, FaultyCallsEndInErrors) {
    for (const ErrorCase& c : kErrorCases) {
        const auto r = run(std::string("echo(\"before\"); ") + c.script + " echo(\"after\");");
        EXPECT_EQ(r.status, 1) << c.script << "\noutput: " << r.output;
        EXPECT_EQ(r.output, "\"before\"\n") << c.script;
        EXPECT_NE(r.error.find(c.message), std::string::npos)
            << c.script << "\nerror: " << r.error;
    }
    // The host and the plug-in still work.
    const auto r = run("echo(xsum(xarray(@int, @[1, 2])), xinv(xarray(@double, @[[2]])).dump());");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "3 \"[[0.5]]\"\n");
}

// A foreign object is no array: every computation leaves nil and answers 1 or 0, as it does for
// a bool array; none of them reads the foreign payload.
TEST_F(ArrayComputeErrors, ForeignObjectsAreNotArrays) {
    const char* one_argument[] = {
        "xamin", "xsum", "xargmax", "xmean", "xmedian", "xtrapz", "xsort", "xargsort", "xunique",
        "xdiff", "xabs", "xsign", "xexp", "xerf", "xisnan", "xhistogram", "xbincount", "xtrace",
        "xcholesky", "xqr", "xsvd", "xeig", "xeigvals", "xeigh", "xeigvalsh", "xnorm", "xcond",
        "xdet", "xmatrix_rank", "xslogdet", "xinv", "xpinv",
    };
    for (const char* fn : one_argument) {
        for (const char* arg : {"foreign()", "xarray(@bool, @[1])"}) {
            const auto r = run(std::string("x := ") + fn + "(" + arg +
                               "); echo(vyxtype(x), lastrc() <= 1);");
            EXPECT_EQ(r.status, 0) << fn << "(" << arg << "): " << r.error;
            EXPECT_EQ(r.output, "10 1.0\n") << fn << "(" << arg << ")";
        }
    }
    const char* two_arguments[] = {
        "xminimum", "xmaximum", "xpartition", "xargpartition", "xsetdiff1d", "xdigitize",
        "xhistogram_bin_edges", "xdot", "xvdot", "xouter", "xkron", "xsolve", "xlstsq", "xpow",
        "xremainder", "xsearchsorted", "xmatrix_power",
    };
    for (const char* fn : two_arguments) {
        for (const char* args : {"foreign(), xarray(@double, @[1])",
                                 "xarray(@double, @[1]), foreign()"}) {
            const auto r = run(std::string("x := ") + fn + "(" + args +
                               "); echo(vyxtype(x), lastrc() <= 1);");
            EXPECT_EQ(r.status, 0) << fn << "(" << args << "): " << r.error;
            EXPECT_EQ(r.output, "10 1.0\n") << fn << "(" << args << ")";
        }
    }
}

}  // namespace
