// Runs scripts through the host's interpreter with native probe functions that hand their
// captured (@) arguments to the argument-expression support and record what it finds.
#ifndef TESTS_SUPPORT_VALUE_SCRIPT_PROBE_H
#define TESTS_SUPPORT_VALUE_SCRIPT_PROBE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/arg_info.h"
#include "value/typed_value.h"
#include "vyx/embed.h"

namespace vyx::test {

// Literal-like description of a host value: 5, 2.5, "s", nil, {0:1,"k":2}.
std::string describe_value(const TObject* v);
// Description of a typed value: i:5, l:5, d:2.5, s:text, w:text, v:<value>, empty.
std::string describe_typed(const TypedValue& t);
// Description of an ArgInfo: name|slot|text|ref or "none".
std::string describe_info(const std::optional<ArgInfo>& info);

// What the probes saw during the last script run.
struct ProbeLog {
    std::vector<std::string> lines;
    void clear() { lines.clear(); }
};
ProbeLog& probe_log();

// Registers the probes once:
//   evalcall(@f(args...))  evaluates f's arguments; logs "f: <value>; <value>; ..."
//   argnames(args...)      logs "plain=<info> marked=<info>" per argument, then the plain map
//   option(name, args...)  logs the first value of the named option (case-insensitive)
//   target(v)              logs the call target of v or "none"
void register_probes();

class ScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { register_probes(); }
    void SetUp() override { probe_log().clear(); }
    // Runs the script; fails the test on a script error.
    std::vector<std::string> run(const std::string& source) {
        embed::RunResult r = embed::run_script(source, "<test>", true);
        EXPECT_EQ(r.status, 0) << r.error;
        return probe_log().lines;
    }
};

}  // namespace vyx::test

#endif
