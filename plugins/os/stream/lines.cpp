// Line and character functions: io_readline, io_writeline and io_getchar.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/errno_result.h"
#include "stream/block_io.h"
#include "stream/input_wait.h"
#include "stream/output_wait.h"
#include "stream/script_functions.h"
#include "stream/stream_call.h"

namespace vyx::os::stream {
namespace {

constexpr size_t kLineStep = 8192;

// Reads up to and including the next line feed. The buffer doubles as it fills, so long lines
// cost linear time. Answers the bytes read, or -1 when nothing could be read or memory ran out
// (errno tells which), or InputReader::kStopped when a wait for input was ended by a stop
// request (the bytes taken are then handed back to the stream).
int64_t read_line(InputReader& in, std::FILE* fp, HostBlock& block, size_t& capacity) {
    size_t used = 0;
    for (;;) {
        if (used + 1 >= capacity) {
            const size_t bigger = capacity * 2;
            if (bigger - 1 > static_cast<size_t>(kMaxBlockBytes) || !block.grow(bigger)) {
                errno = used + 1 >= static_cast<size_t>(kMaxBlockBytes) ? EFBIG : ENOMEM;
                return -1;
            }
            capacity = bigger;
        }
        const int c = in.next();
        if (c == InputReader::kStopped) {
            in.give_back(block.data(), used);
            return InputReader::kStopped;
        }
        if (c == EOF) return used > 0 && !std::ferror(fp) ? static_cast<int64_t>(used) : -1;
        block.data()[used++] = static_cast<char>(c);
        if (c == '\n') return static_cast<int64_t>(used);
    }
}

}  // namespace

// {0, the line}: a binary of every byte of the line but its final line feed; zero bytes are
// bytes like any other.
int io_readline(VYX_State* L, TObject* args, int argc, TObject* result) {
    return pair_call(
        L, args, argc, result, 1, []() -> const char* { return nullptr; },
        [&](OpenFile& file, Hash* table) {
            size_t capacity = kLineStep;
            HostBlock block(capacity);
            if (!block.data()) {
                errno = ENOMEM;
                return store_runtime_error(L, table);
            }
            InputReader in(file.get(), file.held_back(), L, file.reads_may_block());
            int64_t n = read_line(in, file.get(), block, capacity);
            if (n == InputReader::kStopped) return vyx::os::store_stopped(L, table);
            if (n < 0) return store_runtime_error(L, table);
            if (block.data()[n - 1] == '\n') --n;
            block.store_ok(L, table, n);
        });
}

// Writes the text (up to its first NUL), a carriage return and a line feed. Where writes can
// wait for room, a stop request ends the wait with {-1, "stopped"}.
int io_writeline(VYX_State* L, TObject* args, int argc, TObject* result) {
    return pair_call(
        L, args, argc, result, 2,
        [&]() -> const char* {
            return VYX_StringCheckCompatible(&args[1]) ? nullptr : msg::kBadArgument;
        },
        [&](OpenFile& file, Hash* table) {
            if (file.writes_may_block()) {
                const std::string line = std::string(VYX_AsString(&args[1])) + "\r\n";
                size_t written = 0;
                const WriteEnd end = write_waiting(file.get(), line.data(), line.size(), L, written);
                if (end == WriteEnd::stopped) return vyx::os::store_stopped(L, table);
                if (end == WriteEnd::failed) return store_runtime_error(L, table, kNothingWritten);
                VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
                VYX_SetInt(L, VYX_HashSetInt(L, table, 1), 1);  // what the runtime's fputs answers
                return;
            }
            std::FILE* fp = file.get();
            const int written = std::fputs(VYX_AsString(&args[1]), fp);
            std::fputc('\r', fp);
            std::fputc('\n', fp);
            if (written < 0) return store_runtime_error(L, table, kNothingWritten);
            VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
            VYX_SetInt(L, VYX_HashSetInt(L, table, 1), written);
        });
}

// Up to count characters (1 without an argument) from the process's standard input, stopping at
// its end; every byte read is kept, zero bytes too. A wait for input on a pipe or terminal ends
// with a stop request: the call answers {-1, "stopped"} and the characters it took are handed
// back for the next call.
int io_getchar(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc > 0 && !VYX_NumberCheck(&args[0])) return 0;
        const int64_t count = argc > 0 ? VYX_AsInt64(&args[0]) : 1;
        StandardInput& input = standard_input();
        std::lock_guard<std::mutex> in_use(input.usage);
        InputReader in(stdin, input.held, L, reads_may_block(stdin));
        std::string text;
        // A host string holds at most kMaxBlockBytes bytes.
        const int64_t wanted = std::min<int64_t>(count, kMaxBlockBytes);
        for (int64_t i = 0; i < wanted; ++i) {
            const int c = in.next();
            if (c == InputReader::kStopped) {
                in.give_back(text.data(), text.size());
                vyx::os::store_stopped(L, VYX_ForceTable(L, result, 4));
                return 1;
            }
            if (c == EOF) break;
            text.push_back(static_cast<char>(c));
        }
        VYX_SetStringEx(L, result, text.data(), static_cast<int32_t>(text.size()));
        return 1;
    });
}

}  // namespace vyx::os::stream
