// Script mistakes that once crashed, leaked or misreported: each is now a plain script error
// with a message that names what went wrong.
#include <gtest/gtest.h>

#include <string>

#include "vyx/embed.h"

namespace {

struct ErrorCase {
    const char* source;
    const char* message;
};

TEST(ScriptErrors, RefusedOperandsAndArgumentsAreNamed) {
    const ErrorCase cases[] = {
        {"x := -\"a\";", "unary operator '-' cannot be applied to string"},
        {"x := -array(1);", "unary operator '-' cannot be applied to table"},
        {"x := -nil;", "unary operator '-' cannot be applied to nil"},
        {"x := 1 - \"a\";", "operator '-' cannot be applied to int and string"},
        // the header row on top of the rows must not overflow the size computation
        {"x := CreateMatrix(1, 2147483647, array());", "CreateMatrix: bad dimensions"},
        {"x := CreateMatrix(2147483647, 1, array());", "CreateMatrix: bad dimensions"},
        {"x := CreateMatrix(-1, 1);", "CreateMatrix: bad dimensions"},
        {"x := CreateMatrix(1, 1, array(), 1, 2);", "CreateMatrix: too many cells"},
        // a refused later argument leaves no copy of an earlier table behind (leak checkers)
        {"x := encodeGraph(1, \"g\", array(1, 2), 5);", "encodeGraph: a table argument is expected"},
        {"x := encodeGraph(1, \"g\", 5, array(1, 2));", "encodeGraph: a table argument is expected"},
        {"x := encodeGraphGroup(array(1, 2), \"t\");", "encodeGraphGroup: a table argument is expected"},
        {"x := clock(1);", "clock: wrong number of arguments"},
    };
    for (const ErrorCase& c : cases) {
        vyx::embed::RunResult r = vyx::embed::run_script(c.source);
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.source << "\n" << r.error;
    }
}

TEST(ScriptErrors, UnaryMinusOfNumbersAndAcceptedArguments) {
    vyx::embed::RunResult r = vyx::embed::run_script(
        "echo(-5, -(-2147483647 - 1), -2.5, -(-9223372036854775807L - 1L));"
        "echo(vyxtype(CreateMatrix(0, 2147483647)), vyxtype(CreateMatrix(2, 3, array(\"a\", \"b\"), 1)));"
        "echo(vyxtype(encodeGraph(1, \"g\", nil, array(1))), vyxtype(encodeGraphGroup(nil, nil)));"
        "a := clock(); i := 0; while i < 100000 do i := i + 1; b := clock();"
        "echo(vyxtype(a), a > 0, b >= a);");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "-5 2147483648L -2.5 9.223372036854776e+018\n17 17\n8 9\n1 1.0 1.0\n");
}

}  // namespace
