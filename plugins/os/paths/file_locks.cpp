// Whole-file exclusive locks held across processes. A lock is an open-file-description lock on
// its own descriptor, so two locks of one process on one file exclude each other just as locks
// of two processes do. Closing the descriptor ends the lock. Descriptors are close-on-exec, so a
// child process never keeps a lock alive.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "common/errno_result.h"
#include "paths/path_text.h"
#include "paths/script_functions.h"
#include "value/boundary.h"

namespace vyx::os::paths {
namespace {

class FileLock {
public:
    // Opens an existing file for reading and writing; errno tells why when it fails.
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // 0 when locked, else the errno of the attempt (EAGAIN: held elsewhere).
    int try_lock() {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        whole.l_start = 0;
        whole.l_len = 0;  // to the end of the file, however it grows
        if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) return 0;
        const int err = errno;
        return err == EACCES ? EAGAIN : err;
    }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// Tries until the lock is had, the deadline (if any) has passed, or the calling interpreter is
// asked to stop; with a deadline that has already passed it tries once. Waiting without a
// deadline polls too (rather than sleeping in the kernel), so that a canceled task or the end
// of the process never waits for another holder. 0, EAGAIN on time-out, ECANCELED when asked
// to stop, or another errno.
int lock_until(VYX_State* L, FileLock& lock, std::optional<Clock::time_point> deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int err = lock.try_lock();
        if (err != EAGAIN && err != EINTR) return err;
        const auto now = Clock::now();
        if (deadline && now >= *deadline) return EAGAIN;
        if (VYX_StopRequested(L)) return ECANCELED;
        auto nap = pause;
        if (deadline) nap = std::min(nap, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
        std::this_thread::sleep_for(nap);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

// The locks of this plug-in by key. Keys come from a counter that never repeats, so a key that
// was released can never release a later lock.
class LockRegistry {
public:
    std::string insert(std::unique_ptr<FileLock> lock) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string key = fmt::format("flock$0x{:x}", ++counter_);
        locks_.emplace(key, std::move(lock));
        return key;
    }
    bool erase(const std::string& key) {
        std::unique_ptr<FileLock> released;
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = locks_.find(key);
        if (it == locks_.end()) return false;
        released = std::move(it->second);
        locks_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    uint64_t counter_ = 0;
    std::unordered_map<std::string, std::unique_ptr<FileLock>> locks_;
};

// Destroyed when the plug-in is unloaded, which releases every lock still held.
LockRegistry registry;

}  // namespace

int fs_lock(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        if (argc >= 2 && !is_number(&args[1])) return 0;
        const int timeout_ms = argc >= 2 ? VYX_AsInt(&args[1]) : -1;
        Hash* table = VYX_ForceTable(L, result, 4);

        auto path = disk_path(&args[0]);
        if (!path || path->empty()) {
            vyx::os::store_errno_pair(L, table, path ? ENOENT : EINVAL);
            return 1;
        }
        auto lock = std::make_unique<FileLock>(path->string());
        if (!lock->is_open()) {
            vyx::os::store_errno_pair(L, table, errno);
            return 1;
        }
        std::optional<Clock::time_point> deadline;
        if (timeout_ms >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        const int err = lock_until(L, *lock, deadline);
        if (err == EAGAIN) {
            vyx::os::store_pair(L, table, -1, "timeout");
            return 1;
        }
        if (err == ECANCELED) {
            vyx::os::store_stopped(L, table);
            return 1;
        }
        if (err != 0) {
            vyx::os::store_errno_pair(L, table, err);
            return 1;
        }
        const std::string key = registry.insert(std::move(lock));
        VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
        VYX_SetStringEx(L, VYX_HashSetInt(L, table, 1), key.data(),
                        static_cast<int32_t>(key.size()));
        return 1;
    });
}

int fs_unlock(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        const bool removed = registry.erase(VYX_AsString(&args[0]));
        VYX_SetInt(L, result, removed ? 1 : 0);
        return 1;
    });
}

}  // namespace vyx::os::paths
