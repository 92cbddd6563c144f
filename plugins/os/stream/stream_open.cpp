#include "stream/stream_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vyx::os::stream {
namespace {

using namespace std::chrono_literals;

// How long one wait lasts before the stop request is looked at again.
constexpr auto kWaitSlice = 20ms;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens the FIFO named by `again` (a path that reaches the same FIFO) for writing, as a blocking
// open would: a writer's open succeeds once a reader is there. Tries without blocking, pausing
// 1 ms growing to 10 ms between tries, until a reader has come or L is asked to stop.
int open_writer(VYX_State* L, const std::string& again, int flags) {
    auto pause = 1ms;
    for (;;) {
        const int fd = ::open(again.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) return -1;  // ENXIO: no reader yet
        if (VYX_StopRequested(L)) {
            errno = ECANCELED;
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

// Opens the FIFO named by `again` for reading, as a blocking open would: a reader's open returns
// once a writer has come. Nothing tells a reader that a writer is there short of that open, so it
// runs on a thread of its own while this one looks at the stop request. On a stop the waiting
// open is released by a writer that comes and goes at once (the other processes waiting to read
// the FIFO see that writer too), its descriptor is closed and the thread joined.
int open_reader(VYX_State* L, const std::string& again, int flags) {
    struct Opening {
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
        int fd = -1;
        int err = 0;
    };
    auto opening = std::make_shared<Opening>();
    std::thread opener([opening, again, flags] {
        int fd;
        do fd = ::open(again.c_str(), flags);
        while (fd < 0 && errno == EINTR);
        const int err = errno;
        std::lock_guard<std::mutex> guard(opening->mutex);
        opening->fd = fd;
        opening->err = err;
        opening->done = true;
        opening->done_signal.notify_all();
    });
    bool stopped = false;
    {
        std::unique_lock<std::mutex> lock(opening->mutex);
        while (!opening->done) {
            if (VYX_StopRequested(L)) {
                stopped = true;
                break;
            }
            opening->done_signal.wait_for(lock, kWaitSlice);
        }
        while (!opening->done) {
            lock.unlock();
            // ENXIO while the opener has not reached its open yet: try again
            Descriptor writer(::open(again.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            lock.lock();
            opening->done_signal.wait_for(lock, 1ms, [&] { return opening->done; });
        }
    }
    opener.join();
    if (stopped) {
        if (opening->fd >= 0) ::close(opening->fd);
        errno = ECANCELED;
        return -1;
    }
    errno = opening->err;
    return opening->fd;
}

// The open flags of a runtime mode that writes only or reads only; 0 for modes that open for
// reading and writing (which never wait for another end) and for exclusive creation (which
// fails on an existing FIFO).
int one_way_flags(const std::string& mode) {
    if (mode.find('+') != std::string::npos || mode.find('x') != std::string::npos) return 0;
    switch (mode[0]) {
    case 'r': return O_RDONLY | O_CLOEXEC;
    case 'w': return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    case 'a': return O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    default: return 0;
    }
}

}  // namespace

std::FILE* open_stream(VYX_State* L, const std::string& path, const std::string& mode) {
    const int flags = mode.empty() ? 0 : one_way_flags(mode);
    if (flags != 0) {
        // The FIFO is held by a path-only descriptor, so that every open below reaches the same
        // one even when the name is changed meanwhile.
        Descriptor pinned(::open(path.c_str(), O_PATH | O_CLOEXEC));
        struct stat info {};
        if (pinned.get() >= 0 && ::fstat(pinned.get(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            const std::string again = "/proc/self/fd/" + std::to_string(pinned.get());
            const std::string again_or_path = ::access(again.c_str(), F_OK) == 0 ? again : path;
            Descriptor fd((flags & O_ACCMODE) == O_RDONLY ? open_reader(L, again_or_path, flags)
                                                          : open_writer(L, again_or_path, flags));
            if (fd.get() < 0) return nullptr;
            std::string fd_mode = mode;
            fd_mode.erase(std::remove(fd_mode.begin(), fd_mode.end(), 'e'), fd_mode.end());
            std::FILE* fp = ::fdopen(fd.get(), fd_mode.c_str());
            if (fp) fd.release();
            return fp;
        }
    }
    return std::fopen(path.c_str(), mode.c_str());
}

}  // namespace vyx::os::stream
