#include "stream/output_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/sigpipe_block.h"

namespace vyx::os::stream {
namespace {

constexpr int kPollSliceMs = 20;

// One write that never waits: the descriptor is non-blocking for its length (the description
// is the stream's own, and its calls are serialised by the stream's lock).
ssize_t write_now(int fd, const char* data, size_t n) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    const ssize_t w = ::write(fd, data, n);
    const int err = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = err;
    return w;
}

}  // namespace

WriteEnd write_waiting(std::FILE* fp, const char* data, size_t n, VYX_State* L, size_t& written) {
    const int fd = fileno(fp);
    written = 0;
    vyx::os::SigpipeBlock no_sigpipe;  // a reader that has gone fails the write (EPIPE)
    while (written < n) {
        const ssize_t w = write_now(fd, data + written, n - written);
        if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EPIPE) no_sigpipe.note_broken_pipe();
        if (w < 0 && errno != EAGAIN && errno != EINTR) return WriteEnd::failed;
        // No room: wait for some.
        pollfd p{fd, POLLOUT, 0};
        for (;;) {
            if (VYX_StopRequested(L)) return WriteEnd::stopped;
            const int ready = ::poll(&p, 1, kPollSliceMs);
            if (ready > 0 || (ready < 0 && errno != EINTR)) break;
        }
    }
    return WriteEnd::done;
}

}  // namespace vyx::os::stream
