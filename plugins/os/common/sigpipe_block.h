// Writes to a pipe whose reader has gone without the signal that would end the process.
#ifndef VYX_OS_SIGPIPE_BLOCK_H
#define VYX_OS_SIGPIPE_BLOCK_H

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace vyx::os {

// Keeps SIGPIPE away from this thread while it writes to a pipe whose reader may have gone: the
// write fails with EPIPE instead, and a SIGPIPE that the write raised is taken back before the
// old signal mask returns. A SIGPIPE already pending before is left alone.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~SigpipeBlock() {
        const int err = errno;  // the failed write's error stays for the caller
        if (raised_ && !was_pending_) {
            const struct timespec no_wait {};
            while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        errno = err;
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    void note_broken_pipe() { raised_ = true; }

private:
    sigset_t pipe_set_;
    sigset_t old_mask_;
    bool was_pending_ = false;
    bool raised_ = false;
};

}  // namespace vyx::os

#endif
