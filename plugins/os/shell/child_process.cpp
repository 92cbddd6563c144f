#include "shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/sigpipe_block.h"

namespace vyx::os::shell {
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
    // host commonly ignores or catches; with own_group, in a session of its own, whose one
    // process group it leads. Such a child has no controlling terminal: a process group of its
    // own within this process's session would be stopped (SIGTTIN) for good when it read the
    // terminal, while without one opening /dev/tty fails at once.
    explicit SpawnAttributes(bool own_group) {
        ::posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_group) flags |= POSIX_SPAWN_SETSID;
        ::posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Appends what a non-blocking read gives, keeping at most kMaxCapturedBytes (cut is set when
// bytes had to be dropped); false at end of stream or on an error.
bool drain_once(int fd, std::string& into, bool& cut) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kMaxCapturedBytes - std::min(into.size(), kMaxCapturedBytes);
            if (static_cast<size_t>(n) > room) cut = true;
            // Growing past half the limit goes straight to the limit, rather than to twice the
            // size with both copies alive during the move.
            const size_t wanted = into.size() + std::min(static_cast<size_t>(n), room);
            if (wanted > into.capacity() && wanted > kMaxCapturedBytes / 2)
                into.reserve(kMaxCapturedBytes);
            into.append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

// Whether one of the standard descriptors the child inherits from this process is a terminal:
// standard input without input text, standard output and error without capture.
bool shares_terminal(bool with_input, bool capture) {
    if (!with_input && ::isatty(0)) return true;
    return !capture && (::isatty(1) || ::isatty(2));
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The child's end: watched through a process descriptor (readable once the child has ended)
// where the system has them, else by asking now and then. A child in a session and process group
// of its own is signalled with the whole group, so that the processes it started end with it.
class ChildWatch {
public:
    ChildWatch(pid_t pid, bool own_group)
        : pid_(pid), own_group_(own_group), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // The descriptor to poll while the child runs; -1 when there is none (ask exited() often).
    int poll_fd() const { return ended_ ? -1 : fd_.get(); }
    bool ended() const { return ended_; }
    int exit_code() const { return exit_code_; }

    // Reaps the child when it has ended; true once it has.
    bool exited() {
        if (ended_) return true;
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == pid_ || r < 0) {
            ended_ = true;
            exit_code_ = r == pid_ ? exit_code_of(status) : -1;
            fd_.reset();
        }
        return ended_;
    }
    // The child, or its whole group, which it cannot leave: it leads a session of its own. The
    // group's id stays taken while any process of the group lives, so it never names another
    // process's group; the child's own id only while it is not reaped.
    void signal(int sig) {
        if (own_group_) ::kill(-pid_, sig);
        else if (!ended_) ::kill(pid_, sig);
    }
    // Whether the child, or any process of its group, still runs.
    bool any_alive() const {
        if (!ended_) return true;
        return own_group_ && ::kill(-pid_, 0) == 0;
    }

private:
    pid_t pid_;
    bool own_group_;
    Fd fd_;
    bool ended_ = false;
    int exit_code_ = -1;
};

// How often a stop request is looked for, and how long a child asked to end (SIGTERM) has
// before it is killed.
constexpr int kStopPollMs = 20;
constexpr auto kTerminationGrace = std::chrono::milliseconds(500);

// Feeds the input, reads both outputs and waits for the child, all at once, until the outputs
// are at their end and the child has ended. When the caller is asked to stop, the input is
// closed, the child (with its group) is ended (SIGTERM, then SIGKILL), and the outputs are read
// only until it and the rest of its group have gone (a process started elsewhere may hold them
// open).
void supervise(const ChildRequest& request, ChildWatch& child, Fd& input_fd,
               const std::string& input, Fd& out_fd, Fd& err_fd, ChildOutcome& outcome) {
    vyx::os::SigpipeBlock sigpipe_block;
    size_t written = 0;
    if (input_fd.valid() && input.empty()) input_fd.reset();
    bool stopping = false, killed = false;
    std::chrono::steady_clock::time_point kill_at;
    for (;;) {
        const bool pipes_open = input_fd.valid() || out_fd.valid() || err_fd.valid();
        if (child.ended() && !pipes_open) break;
        // Once killed, only the child is waited for: what is left of its group may be processes
        // that nobody reaps yet, which still count as members.
        if (stopping && (killed ? child.ended() : !child.any_alive())) break;

        struct pollfd fds[4];
        nfds_t count = 0;
        int in_slot = -1, out_slot = -1, err_slot = -1, child_slot = -1;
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
        if (child.poll_fd() >= 0) {
            child_slot = static_cast<int>(count);
            fds[count++] = {child.poll_fd(), POLLIN, 0};
        }
        const bool must_look_again =
            request.stop_requested || (!child.ended() && child.poll_fd() < 0);
        if (::poll(fds, count, must_look_again ? kStopPollMs : -1) < 0 && errno != EINTR) break;

        if (in_slot >= 0 && fds[in_slot].revents) {
            const ssize_t n = ::write(input_fd.get(), input.data() + written,
                                      std::min<size_t>(input.size() - written, 65536));
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno == EPIPE) sigpipe_block.note_broken_pipe();
            const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN);
            if ((n < 0 && !retry) || written == input.size()) input_fd.reset();
        }
        if (out_slot >= 0 && fds[out_slot].revents &&
            !drain_once(out_fd.get(), outcome.output, outcome.output_cut))
            out_fd.reset();
        if (err_slot >= 0 && fds[err_slot].revents &&
            !drain_once(err_fd.get(), outcome.error_output, outcome.error_output_cut))
            err_fd.reset();
        if (child_slot < 0 || fds[child_slot].revents) child.exited();

        if (!stopping && request.stop_requested && request.stop_requested()) {
            stopping = true;
            outcome.stopped = true;
            input_fd.reset();
            child.signal(SIGTERM);
            kill_at = std::chrono::steady_clock::now() + kTerminationGrace;
        }
        if (stopping && !killed && std::chrono::steady_clock::now() >= kill_at) {
            child.signal(SIGKILL);
            killed = true;
        }
    }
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

    // The child gets a session and process group of its own, so that stopping it reaches
    // whatever it started, unless it shares a terminal with this process through its standard
    // handles: it stays in this process's group then, where it may read the terminal and gets
    // the terminal's signals.
    const bool own_group = !shares_terminal(with_input, capture);

    SpawnActions actions;
    if (with_input) ::posix_spawn_file_actions_adddup2(actions.get(), in_pipe.read_end.get(), 0);
    if (capture) {
        ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end.get(), 1);
        ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end.get(), 2);
    }
    if (!request.directory.empty())
        ::posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    SpawnAttributes attributes(own_group);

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
    }
    ChildWatch child(pid, own_group);
    static const std::string no_input;
    supervise(request, child, in_pipe.write_end, with_input ? *request.input : no_input,
              out_pipe.read_end, err_pipe.read_end, outcome);
    outcome.exit_code = child.exit_code();
    return outcome;
}

}  // namespace vyx::os::shell
