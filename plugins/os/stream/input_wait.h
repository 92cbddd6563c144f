// Reading from streams whose reads can block (pipes, FIFOs, terminals, sockets, character
// devices) without keeping a stopping interpreter waiting: before each read that would go to the
// system, the descriptor is polled in short slices, and the caller's stop request ends the wait.
// The bytes a read took before it gave up are handed back, so the next read of the stream takes
// them first and nothing is lost.
#ifndef VYX_OS_STREAM_INPUT_WAIT_H
#define VYX_OS_STREAM_INPUT_WAIT_H

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "vyx/host.h"

namespace vyx::os::stream {

// Whether reads (writes) on the descriptor can wait: it is open for reading (writing) and is not
// a regular file or a block device.
bool descriptor_may_block(int fd, bool for_writing);

// Whether a read on the stream can wait for input.
inline bool reads_may_block(std::FILE* fp) { return descriptor_may_block(fileno(fp), false); }

// Bytes the stream holds in its buffer, which a read takes without a system call.
size_t buffered_input(std::FILE* fp);

// Waits until a read on fp does not block: bytes buffered, or the descriptor readable (data,
// end of input or an error). false when L is asked to stop first.
bool wait_for_input(std::FILE* fp, VYX_State* L);

// One read call's access to a stream: first the bytes an earlier read gave back (held), then the
// stream itself, waiting for input where reads can block. Holds the stream's lock while it lives.
class InputReader {
public:
    static constexpr int kStopped = -2;  // next() when the caller was asked to stop (EOF is -1)

    // waits: whether reads of fp can wait for input (reads_may_block).
    InputReader(std::FILE* fp, std::string& held, VYX_State* L, bool waits);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // True when every byte comes straight from the stream and can never wait: plain stdio
    // reads serve.
    bool plain() const { return !waits_ && held_.empty(); }
    // The next byte, EOF at the end of input or on an error, or kStopped.
    int next();
    // Copies up to n bytes that are there without waiting; answers how many.
    size_t take_ready(char* out, size_t n);
    // Hands back the bytes this call took (data holds all of them, in order): the next read of
    // the stream takes them first.
    void give_back(const char* data, size_t n);

private:
    std::FILE* fp_;
    std::string& held_;
    VYX_State* L_;
    bool waits_;
    size_t used_ = 0;  // bytes of held_ taken so far
};

// Standard input as io_getchar reads it, with its own lock and the bytes given back to it.
struct StandardInput {
    std::mutex usage;
    std::string held;
};
StandardInput& standard_input();

}  // namespace vyx::os::stream

#endif
