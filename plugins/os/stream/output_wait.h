// Writing to streams whose writes can wait for room (pipes, FIFOs, terminals, sockets, character
// devices) without keeping a stopping interpreter waiting. Such streams are written around the
// C library's buffer, straight to the descriptor: the buffer stays empty, so closing or
// flushing the stream never waits. Each write waits for room in short slices, and the caller's
// stop request ends the wait.
#ifndef VYX_OS_STREAM_OUTPUT_WAIT_H
#define VYX_OS_STREAM_OUTPUT_WAIT_H

#include <cstddef>
#include <cstdio>

#include "stream/input_wait.h"

namespace vyx::os::stream {

inline bool writes_may_block(std::FILE* fp) { return descriptor_may_block(fileno(fp), true); }

enum class WriteEnd {
    done,     // every byte written
    stopped,  // the caller was asked to stop first; `written` bytes went out
    failed,   // errno tells why; `written` bytes went out
};

// Writes n bytes to the stream's descriptor, waiting for room while looking at L's stop request.
// A pipe whose reader has gone fails the write with EPIPE ("Broken pipe") instead of ending the
// process with SIGPIPE.
WriteEnd write_waiting(std::FILE* fp, const char* data, size_t n, VYX_State* L, size_t& written);

}  // namespace vyx::os::stream

#endif
