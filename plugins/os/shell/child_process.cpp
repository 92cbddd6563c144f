#include "shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace shell {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// A close-on-exec pipe; errno when it cannot be made.
int make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read_end = Fd(fds[0]);
    p.write_end = Fd(fds[1]);
    return 0;
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    // The child starts with no blocked signal and with the default action for the signals a
    // host commonly ignores or catches.
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Keeps SIGPIPE away from this thread while it writes to a child that may have gone: the write
// fails with EPIPE instead, and a SIGPIPE that the write raised is taken back before the old
// signal mask returns. A SIGPIPE already pending before is left alone.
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
        if (raised_ && !was_pending_) {
            const struct timespec no_wait {};
            while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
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

std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Appends what a non-blocking read gives; false at end of stream or on an error.
bool drain_once(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kMaxCapturedBytes - std::min(into.size(), kMaxCapturedBytes);
            into.append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

// Feeds the input and reads both outputs until all three are done.
void exchange(Fd& input_fd, const std::string& input, Fd& out_fd, std::string& out, Fd& err_fd,
              std::string& err) {
    SigpipeBlock sigpipe_block;
    size_t written = 0;
    if (input_fd.valid() && input.empty()) input_fd.reset();
    while (input_fd.valid() || out_fd.valid() || err_fd.valid()) {
        struct pollfd fds[3];
        nfds_t count = 0;
        int in_slot = -1, out_slot = -1, err_slot = -1;
        if (input_fd.valid()) {
            in_slot = static_cast<int>(count);
            fds[count++] = {input_fd.get(), POLLOUT, 0};
        }
        if (out_fd.valid()) {
            out_slot = static_cast<int>(count);
            fds[count++] = {out_fd.get(), POLLIN, 0};
        }
        if (err_fd.valid()) {
            err_slot = static_cast<int>(count);
            fds[count++] = {err_fd.get(), POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in_slot >= 0 && fds[in_slot].revents) {
            const ssize_t n = ::write(input_fd.get(), input.data() + written,
                                      std::min<size_t>(input.size() - written, 65536));
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno == EPIPE) sigpipe_block.note_broken_pipe();
            const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN);
            if ((n < 0 && !retry) || written == input.size()) input_fd.reset();
        }
        if (out_slot >= 0 && fds[out_slot].revents && !drain_once(out_fd.get(), out))
            out_fd.reset();
        if (err_slot >= 0 && fds[err_slot].revents && !drain_once(err_fd.get(), err))
            err_fd.reset();
    }
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildOutcome run_child(const ChildRequest& request) {
    ChildOutcome outcome;
    const bool with_input = request.input.has_value();
    const bool capture = request.capture || with_input;

    Pipe in_pipe, out_pipe, err_pipe;
    if (with_input) outcome.launch_error = make_pipe(in_pipe);
    if (capture && !outcome.launch_error) outcome.launch_error = make_pipe(out_pipe);
    if (capture && !outcome.launch_error) outcome.launch_error = make_pipe(err_pipe);
    if (outcome.launch_error) return outcome;

    SpawnActions actions;
    if (with_input) ::posix_spawn_file_actions_adddup2(actions.get(), in_pipe.read_end.get(), 0);
    if (capture) {
        ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end.get(), 1);
        ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end.get(), 2);
    }
    if (!request.directory.empty())
        ::posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    SpawnAttributes attributes;

    std::vector<char*> argv = c_strings(request.argv);
    std::vector<char*> envp = c_strings(request.environment);
    pid_t pid = -1;
    outcome.launch_error =
        ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());

    // The child holds its own copies of these ends now.
    in_pipe.read_end.reset();
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();
    if (outcome.launch_error) return outcome;

    if (capture) {
        if (in_pipe.write_end.valid()) set_nonblocking(in_pipe.write_end.get());
        set_nonblocking(out_pipe.read_end.get());
        set_nonblocking(err_pipe.read_end.get());
        static const std::string no_input;
        exchange(in_pipe.write_end, with_input ? *request.input : no_input, out_pipe.read_end,
                 outcome.output, err_pipe.read_end, outcome.error_output);
    }
    outcome.exit_code = wait_for_exit(pid);
    return outcome;
}

}  // namespace shell
