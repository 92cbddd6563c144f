// The printing functions' use of the host's output channel: every write is followed by a
// closing (null, 0) call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "vyx/hostctl.h"

namespace vyx::text::test {
namespace {

struct Recorder {
    std::vector<std::string> calls;
    static void sink(const char* text, int length, void* user) {
        static_cast<Recorder*>(user)->calls.push_back(text ? std::string(text, static_cast<size_t>(length)) : "<close>");
    }
};

std::vector<std::string> record(const std::string& script) {
    load_text_plugins();
    Recorder r;
    vyx_set_output_sink(&Recorder::sink, &r);
    embed::RunResult result = embed::run_script(script, "<text>", false);
    vyx_set_output_sink(nullptr, nullptr);
    EXPECT_EQ(result.status, 0) << result.error;
    // The host closes the channel once more when the script ends.
    if (!r.calls.empty() && r.calls.back() == "<close>") r.calls.pop_back();
    return r.calls;
}

TEST(OutputChannel, EachWriteIsClosed) {
    using V = std::vector<std::string>;
    EXPECT_EQ(record("print();"), V{});
    EXPECT_EQ(record("vprint();"), V{});
    EXPECT_EQ(record("println();"), (V{"\n", "<close>"}));
    EXPECT_EQ(record("vprintln();"), (V{"\n", "<close>"}));
    EXPECT_EQ(record("print(\"{}-{}\", 1, 2);"), (V{"1-2", "<close>"}));
    EXPECT_EQ(record("print(\"a\"); print(\"b\");"), (V{"a", "<close>", "b", "<close>"}));
    EXPECT_EQ(record("println(\"{}\", 2.5);"), (V{"2.5\n", "<close>"}));
    EXPECT_EQ(record("vprint(1, \"a\", 2.5);"), (V{"1 a 2.5", "<close>"}));
    EXPECT_EQ(record("vprintln(1, \"a\");"), (V{"1 a\n", "<close>"}));
}

TEST(OutputChannel, HostTextIsWrittenUnconverted) {
    // The script's UTF-8 literal reaches the channel as GB18030 bytes.
    EXPECT_EQ(record("print(\"\xe4\xb8\xad\");"), (std::vector<std::string>{"\xd6\xd0", "<close>"}));
}

}  // namespace
}  // namespace vyx::text::test
