// The output channel and the test body cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Checks what leaves the program through VyxCgiWrite, and that ConvertDataEx can undo its own
// conversion. Output is observed either by a sink that fills this record or by capturing standard
// output when no sink is set. The cipher test first tries calls that must leave the data alone,
// then converts a body forth and back with separate buffers.
struct Capture {
    std::string text;
    int flushes = 0;
};

void capture_sink(const char* text, int length, void* user) {
    auto* c = static_cast<Capture*>(user);
    // A null text is the flush signal, so it must be told apart before anything is appended.
    if (!text) ++c->flushes;
    else c->text.append(text, static_cast<size_t>(length));
}

}  // namespace

TEST(Output, SinkReceivesTextAndFlushes) {
    Capture c;
    vyx_set_output_sink(capture_sink, &c);
    VyxCgiWrite("abc", 3);
    // The length counts the embedded zero byte, so the text must travel by length and not stop at
    // the terminator.
    VyxCgiWrite("de\0f", 4);
    // With -1 the writer measures the text itself; the sink must get the real length, as it
    // appends exactly that many bytes.
    VyxCgiWrite("zero-terminated", -1);
    VyxCgiWrite(nullptr, 0);
    // The sink points at the local c, so it has to be removed before the test returns.
    vyx_set_output_sink(nullptr, nullptr);
    // 3 + 4 + 15 bytes make 22; the explicit length keeps the string from ending at the zero byte.
    EXPECT_EQ(c.text, std::string("abcde\0fzero-terminated", 22));
    EXPECT_EQ(c.flushes, 1);
}

TEST(Output, StandardOutputGetsUtf8) {
    testing::internal::CaptureStdout();
    // These two bytes are one GBK character, expected below as its three-byte UTF-8 form.
    VyxCgiWrite("\xD6\xD0", 2);
    VyxCgiWrite("!\n", 2);
    VyxCgiWrite(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xE4\xB8\xAD!\n");
}

TEST(Output, ConcurrentWritersKeepEveryLineWhole) {
    // Each thread writes its own line and closes the channel after it, as the printing
    // functions do; lines of different threads may come in any order but never mixed or lost.
    constexpr int kThreads = 8, kLines = 3000;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string line = std::string(7, static_cast<char>('a' + t)) + "\n";
            for (int i = 0; i < kLines; ++i) {
                VyxCgiWrite(line.data(), static_cast<int>(line.size()));
                VyxCgiWrite(nullptr, 0);
            }
        });
    // Join before reading the capture, or late lines would be missed.
    for (auto& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<int> seen(kThreads, 0);
    size_t at = 0, lines = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
        const std::string line = out.substr(at, end - at);
        ASSERT_EQ(line.size(), 7u) << "line " << lines;
        ASSERT_EQ(line, std::string(7, line[0])) << "line " << lines;
        ASSERT_TRUE(line[0] >= 'a' && line[0] < 'a' + kThreads);
        ++seen[static_cast<size_t>(line[0] - 'a')];
    }
    // Nothing may follow the last newline; a torn tail would leave at short of the end.
    EXPECT_EQ(at, out.size());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], kLines) << "thread " << t;
}

TEST(Cipher, KindsAndKeystream) {
    std::vector<unsigned char> key(1024);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7);
    std::string body = "the body of a message";
    void* data = body.data();
    int length = static_cast<int>(body.size());
    VyxReleaseFn release = nullptr;

    // Kind 0 needs no key and succeeds without replacing the buffer.
    EXPECT_EQ(ConvertDataEx(0, nullptr, 1, &data, &length, &release), 1);
    EXPECT_EQ(data, body.data());
    EXPECT_EQ(ConvertDataEx(5, key.data(), 0, &data, &length, &release), 0);
    EXPECT_EQ(ConvertDataEx(7, nullptr, 1, &data, &length, &release), 0);
    EXPECT_EQ(ConvertDataEx(3, key.data(), 1, &data, &length, &release), 0);
    // Refused calls must leave the caller's pointer as it was.
    EXPECT_EQ(data, body.data());

    for (int kind : {7, 10}) {
        void* enc = body.data();
        int n = length;
        ASSERT_EQ(ConvertDataEx(kind, key.data(), 1, &enc, &n, &release), 1);
        // The result lies in a new buffer, so the source body stays intact for the comparisons,
        // and a release function must come with it.
        ASSERT_NE(enc, body.data());
        ASSERT_NE(release, nullptr);
        EXPECT_EQ(n, length);
        EXPECT_NE(std::memcmp(enc, body.data(), body.size()), 0);
        void* dec = enc;
        VyxReleaseFn release2 = nullptr;
        ASSERT_EQ(ConvertDataEx(kind, key.data(), 0, &dec, &n, &release2), 1);
        EXPECT_EQ(std::string(static_cast<char*>(dec), static_cast<size_t>(n)), body);
        // Each buffer goes back through the function its own conversion returned, after the
        // decrypted text has been compared.
        release(enc, 0);
        release2(dec, 0);
    }
}
