// Faulty array scripts run one after another in one host process: each must end in a script
// error (or a refused call) with a clear message, and the host must go on working afterwards.
#include <gtest/gtest.h>

#include <string>

#include "vyx/embed.h"
#include "vyx/host.h"

namespace {

class ArrayRobustness : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(vyx::embed::load_plugin(NDARRAY_PLUGIN_PATH, &error)) << error;
        register_foreign_types();
    }

    // Object types whose names are close to the array types' names but not equal; their
    // payload is no array, so mistaking one for an array would read foreign memory.
    static void register_foreign_types() {
        for (const char* name : {"$xdoublearra", "$xdoublearrayX", "$XINTARRAY"}) {
            VYX_RegisterAnyMan(name, VYX_NewAnyMan(name, foreign_create, foreign_destroy,
                                                   nullptr, nullptr, nullptr));
        }
        vyx::embed::register_function("foreign", make_foreign);
    }
    static void* foreign_create(VYX_State*, TObject*, int) { return new int[2]{7, 7}; }
    static void foreign_destroy(VYX_State*, void* p) { delete[] static_cast<int*>(p); }
    // foreign(name): a new object of the named foreign type.
    static int make_foreign(VYX_State* L, TObject* args, int argc, TObject* result) {
        if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
        VYX_SetTypeAny(L, result, VYX_NewAny(L, VYX_AsString(&args[0]), nullptr, 0));
        return 1;
    }

    static vyx::embed::RunResult run(const std::string& source) {
        return vyx::embed::run_script(source, "<robustness>", true);
    }
};

struct ErrorCase {
    const char* script;
    const char* message;  // part of the expected error text
};

// Each script must fail with a script error whose text contains the message.
const ErrorCase kErrorCases[] = {
    // Negative and oversized shapes never reach the allocator.
    {"x := xzeros(-1, -1);", "non-negative"},
    {"x := xones(2097152, 2097152, 4194304);", "non-negative"},
    {"x := xempty(-3);", "non-negative"},
    {"x := xrand(-2);", "non-negative"},
    {"x := xrandn(65536, 65536, 65536);", "non-negative"},
    {"x := xeye(-4);", "non-negative"},
    {"x := xeye(3, -1);", "non-negative"},
    {"x := xlinspace(0, 1, -5);", "non-negative"},
    {"x := xarray(@int(-2, 3));", "non-negative"},
    // Huge extents beside a zero extent: the array is empty, but its strides would overflow.
    {"x := xzeros(0, 65536, 65536, 65536, 65536);", "no larger than 4 GiB"},
    {"x := xzeros(3, 0, 2147483647, 2147483647);", "no larger than 4 GiB"},
    {"x := xarray(@int(0, 65536, 65536, 65536));", "no larger than 4 GiB"},
    {"x := xrand(65536, 65536, 65536, 0);", "no larger than 4 GiB"},
    // Extents beyond 32 bits are refused, never clamped into the range.
    {"x := xzeros(0, 4294967296);", "32-bit integers"},
    {"x := xones(3000000000.0, 0);", "32-bit integers"},
    {"x := xeye(0, -4294967296);", "32-bit integers"},
    {"x := xarange(4294967296, 4294967297);", "32-bit integers"},
    {"a := xzeros(0); a.reshape(0, 4294967296);", "reshape"},
    {"a := xzeros(0); a.reshape(0, 65536, 65536, 65536);", "reshape"},
    // A zero step would divide by zero.
    {"x := xarange(0, 10, 0);", "step must not be zero"},
    // Integer division and remainder by zero, with a number and with an array, new and in place.
    {"a := xarray(@int, @[1, 2]); b := a / 0;", "division by zero"},
    {"a := xarray(@int, @[1, 2]); b := a mod 0;", "division by zero"},
    {"a := xarray(@int64, @[1L, 2L]); a /= 0;", "division by zero"},
    {"a := xarray(@int, @[1, 0]); b := 7 / a;", "division by zero"},
    {"a := xarray(@int, @[1, 2]); z := xarray(@int, @[1, 0]); b := a mod z;", "division by zero"},
    {"a := xarray(@int, @[1, 2]); z := xarray(@int, @[0]); a /= z;", "division by zero"},
    // Indices outside their axes neither read nor write.
    {"a := xarray(@int, @[1, 2, 3]); x := a[3];", "index out of range"},
    {"a := xarray(@int, @[1, 2, 3]); x := a[-1];", "index out of range"},
    {"a := xarray(@int, @[[1, 2], [3, 4]]); x := a[2, 0];", "index out of range"},
    {"a := xarray(@double, @[[1.0, 2.0], [3.0, 4.0]]); a[0, 5] := 1;", "index out of range"},
    {"a := xarray(@bool(0)); a[0, 0] := 1;", "index out of range"},
    {"a := xzeros(0); x := a[0];", "index out of range"},
    // A NaN index addresses no element (read as a number it would be 0).
    {"nan := 0.0 / 0.0; a := xarray(@int, @[1, 2, 3]); x := a[nan];", "index out of range"},
    {"nan := 0.0 / 0.0; a := xarray(@int, @[[1, 2], [3, 4]]); x := a[nan, 1];", "index out of range"},
    {"nan := 0.0 / 0.0; a := xzeros(2, 2); a[1, nan] := 5;", "index out of range"},
    // Small operands whose broadcast result would pass the size limit (counted in the result's
    // element type: bool for comparisons) are refused before anything is allocated, new and in
    // place; so are huge extents beside a zero extent, as in the constructors.
    {"a := xzeros(23200, 1); b := xzeros(1, 23200); c := a + b;",
     "the result array of shape (23200, 23200) would be larger than 4 GiB"},
    {"a := xzeros(23200, 1); a -= xzeros(1, 23200);", "shape (23200, 23200) would be larger"},
    {"a := xzeros(1, 23200); b := xzeros(23200, 1); a *= b;", "(23200, 23200) would be larger"},
    {"a := xarray(@int(32768, 1)); b := xarray(@int(1, 32769)); c := a * b;",
     "(32768, 32769) would be larger than 4 GiB"},
    {"a := xarray(@int64(4, 1, 11586)); b := xarray(@int64(11586, 1)); c := b - a;",
     "(4, 11586, 11586) would be larger than 4 GiB"},
    {"a := xzeros(65536, 1); b := xzeros(1, 65537); c := a < b;",
     "(65536, 65537) would be larger than 4 GiB"},
    {"a := xarray(@int(1, 65537)); c := xarray(@int(65536, 1)) >= a;",
     "(65536, 65537) would be larger"},
    {"a := xzeros(0, 1, 65536); b := xzeros(65536, 1); c := a + b;",
     "(0, 65536, 65536) would be larger than 4 GiB"},
    // Shapes that do not broadcast.
    {"a := xzeros(2, 3); b := xzeros(2); c := a + b;", "Incompatible dimension of arrays"},
    {"a := xzeros(2, 3); b := xzeros(2); a += b;", "Incompatible dimension of arrays"},
    // The float element type has no object type.
    {"x := xarray(@float(2));", "no float arrays"},
    {"x := xarray(@float, @[1.0, 2.0]);", "no float arrays"},
    // Ragged data, at any depth, from literals and tables: rows of unequal length, rows beside
    // numbers. Nothing is cut, padded or moved into another row.
    {"x := xarray(@int, @[[1, 2], [3]]);", "ragged data: lists at depth 1 hold 2 and 1 elements"},
    {"x := xarray(@int, @[[1], [2, 3, 4]]);", "ragged data: lists at depth 1 hold 1 and 3 elements"},
    {"x := xarray(@double, @[[], [1.5]]);", "lists at depth 1 hold 0 and 1 elements"},
    {"x := xarray(@int64, @[[[1, 2]], [[3]]]);", "lists at depth 2 hold 2 and 1 elements"},
    {"x := xarray(@int, @[[[1], [2]], [3, 4]]);", "lists at depth 1 hold numbers and rows"},
    {"x := xarray(@int, @[[1, 2], 3]);", "a list at depth 0 mixes numbers and rows"},
    {"x := xarray(@int, @[1, [2, 3]]);", "a list at depth 0 mixes numbers and rows"},
    {"x := xarray(@int, array((1, 2, 3), (4), (5, 6, 7, 8, 9)));", "lists at depth 1 hold 3 and 1"},
    {"x := xarray(@bool, array((1, 0), (1, 0, 1)));", "lists at depth 1 hold 2 and 3 elements"},
    {"x := xarray(@int, array(1, (2, 3)));", "a list at depth 0 mixes numbers and rows"},
    {"x := xarray(@int64, array((1, 2), ((3, 4), (5, 6))));", "lists at depth 1 hold numbers and rows"},
    {"x := xarray(@double, array(((1, 2), (3, 4)), ((5, 6), (7, 8, 9))));", "depth 2 hold 2 and 3"},
    // Elements that are not numbers.
    {"x := xarray(@double, @[1.0, \"a\"]);", "double"},
    {"x := xarray(@int64, array(1, \"a\"));", "int64"},
    {"x := xarray(@bool, array(1, nil));", "bool"},
    // Operators the arrays do not define are refused, not guessed.
    {"a := xarray(@double, @[1.0]); b := a mod 2;", "operator"},
    {"a := xarray(@int, @[1]); b := xarray(@double, @[1.0]); c := a + b;", "operator"},
    {"a := xarray(@bool, @[1]); b := a + 1;", "operator"},
    {"a := xarray(@int, @[1]); b := a + \"x\";", "operator"},
    // Members that refuse their arguments.
    {"a := xzeros(6); a.reshape(4, 2);", "reshape"},
    {"a := xzeros(6); a.reshape(-2, -3);", "reshape"},
    {"a := xzeros(6); a.reshape(\"x\");", "reshape"},
    {"a := xzeros(6); a.reshape();", "reshape"},
    {"a := xzeros(6); a.Dump();", "Dump"},
    // Element access the arrays do not define: nine indices, a non-number index or value.
    {"a := xzeros(1); x := a[1, 2, 3, 4, 5, 6, 7, 8, 9];", "subscript"},
    {"a := xarray(@int, @[1]); x := a[nil];", "subscript"},
    {"a := xarray(@int, @[1]); a[0] := \"s\";", "subscript"},
    // Whole-array comparisons need two arrays of one numeric element type.
    {"a := xarray(@bool, @[1]); x := a = a;", "operator"},
    {"a := xarray(@int, @[1]); b := xarray(@int64, @[1L]); x := a = b;", "operator"},
    {"a := xarray(@int, @[1]); x := a < array(1);", "operator"},
};

TEST_F(ArrayRobustness, FaultyScriptsEndInErrors) {
    for (const ErrorCase& c : kErrorCases) {
        const auto r = run(c.script);
        EXPECT_EQ(r.status, 1) << c.script << "\noutput: " << r.output;
        EXPECT_NE(r.error.find(c.message), std::string::npos)
            << c.script << "\nerror: " << r.error;
    }
    // The host still works, and so do the arrays.
    const auto r = run("a := xarray(@int, @[1, 2]) + 1; echo(a.dump());");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "\"[2,3]\"\n");
}

// Calls that answer "bad arguments" (0) leave nil and let the script go on.
TEST_F(ArrayRobustness, BadArgumentsLeaveNil) {
    const char* calls[] = {
        "xzeros()",       "xzeros(\"a\")",      "xeye()",       "xarange()",
        "xarange(1, 2, 3, 4)", "xlinspace(1)", "xlinspace(\"a\", 2)", "xrand(nil)",
        "xshuffle(1)",    "xpermutation(\"a\")", "xarray()",    "xarray(@int)",
        "xarray(@int(2.0))", "xarray(@int(2L))", "xarray(@nosuch(2))", "xarray(@int, 5)",
        "xarray(@nosuch, @[1])", "xarray(1)", "xrandint()", "xarray(@Bool(2))",
        "xarray(@DOUBLE, @[1.0])",
    };
    for (const char* call : calls) {
        const auto r = run(std::string("x := ") + call + "; echo(vyxtype(x), lastrc());");
        EXPECT_EQ(r.status, 0) << call << "\nerror: " << r.error;
        EXPECT_EQ(r.output, "10 0\n") << call;
    }
}

// Objects of other types are never taken for arrays, however close their type names are.
TEST_F(ArrayRobustness, ForeignObjectsAreNotArrays) {
    for (const char* name : {"$xdoublearra", "$xdoublearrayX", "$XINTARRAY"}) {
        const std::string make = std::string("f := foreign(\"") + name + "\"); ";
        auto r = run(make + "echo(vyxtype(f)); x := xshuffle(f); echo(vyxtype(x), lastrc());"
                            "x := xpermutation(f); echo(vyxtype(x), lastrc());");
        EXPECT_EQ(r.status, 0) << name << ": " << r.error;
        EXPECT_EQ(r.output, "16\n10 1\n10 1\n") << name;
        for (const char* op : {"xzeros(1) + f", "f * xarray(@int, @[1])", "xzeros(1) = f",
                               "xarray(@bool, @[1]) * f"}) {
            r = run(make + "x := " + op + ";");
            EXPECT_EQ(r.status, 1) << name << " " << op;
            EXPECT_NE(r.error.find("operator"), std::string::npos) << r.error;
        }
    }
}

// Arrays with an empty first axis, or a single row, have nothing to shuffle; the library's
// shuffle would index before the first row.
TEST_F(ArrayRobustness, ShuffleOfEmptyAndSingleRows) {
    const auto r = run(
        "e := xzeros(0); echo(xshuffle(e), e.dump());"
        "p := xpermutation(xzeros(0, 3)); echo(p.dump(), p.shape);"
        "o := xarray(@int, @[[5, 6]]); echo(xshuffle(o), o.dump());");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "0 \"[]\"\n\"[]\" array(0L,3L)\n0 \"[[5,6]]\"\n");
}

}  // namespace
