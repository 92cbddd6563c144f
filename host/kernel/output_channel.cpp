// VyxCgiWrite: the host's output channel. By default the narrow (GB18030) text goes to standard
// output converted to UTF-8; a sink set with vyx_set_output_sink receives the raw bytes instead,
// and (null, 0) is passed on to it as the flush. A sink must not write back into the channel.
#include <stdio_ext.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>  // std::lock_guard
#include <string>

#include "kernel/codepage.h"
#include "kernel/small_lock.h"
#include "vyx/hostctl.h"

namespace {

constexpr size_t kFlushThreshold = 64 * 1024;

struct Channel {
    vyx::kernel::SmallLock mutex;
    VyxOutputSink sink = nullptr;
    void* user = nullptr;
    std::string pending;  // narrow text not yet written to standard output
};

Channel& channel() {
    static Channel* c = new Channel;  // outlives every static destructor that might still print
    return *c;
}

// Length of the longest prefix made of whole GB18030 characters.
size_t complete_prefix(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t n = 1;
        if (b >= 0x81 && b <= 0xFE) {
            if (i + 1 >= s.size()) break;
            auto b2 = static_cast<unsigned char>(s[i + 1]);
            n = (b2 >= 0x30 && b2 <= 0x39) ? 4 : 2;
        }
        if (i + n > s.size()) break;
        i += n;
    }
    return i;
}

// Eight bytes at a time; the last word, and a text of 4 to 7 bytes, read overlapping the bytes
// before.
bool all_ascii(const char* p, size_t n) {
    constexpr uint64_t highs = 0x8080808080808080ull;
    uint64_t word;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (word & highs) return false;
        }
        std::memcpy(&word, p + n - 8, 8);
        return !(word & highs);
    }
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return !((first | last) & static_cast<uint32_t>(highs));
    }
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

// Every byte to the descriptor, through interrupted and partial writes; a failing write (a
// closed pipe, a full disk) drops the rest, as output is best effort.
void write_descriptor(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
}

// The bytes to standard output; `flush` makes them reach the descriptor now. A flushed write
// whose stream holds nothing of its own goes to the descriptor in one system call, without
// being copied into the stream's buffer first.
void put_stdout(const char* p, size_t n, bool flush) {
    if (flush) {
        int fd = fileno(stdout);
        if (fd >= 0 && __fpending(stdout) == 0) {
            write_descriptor(fd, p, n);
            return;
        }
    }
    std::fwrite(p, 1, n, stdout);
    if (flush) std::fflush(stdout);
}

void write_stdout(const char* p, size_t n, bool flush) {
    // ASCII is the same in both encodings: no conversion (a per-line flush would otherwise open
    // a converter for every line).
    if (all_ascii(p, n)) {
        put_stdout(p, n, flush);
        return;
    }
    std::string utf8 = vyx::kernel::mbcs_to_utf8_lenient(p, n);
    put_stdout(utf8.data(), utf8.size(), flush);
}

// Writes out the complete characters of the pending text (everything, flushed, when `all`).
void drain(Channel& c, bool all) {
    size_t n = all ? c.pending.size() : complete_prefix(c.pending);
    if (n) write_stdout(c.pending.data(), n, all);
    else if (all) std::fflush(stdout);
    if (all) c.pending.clear();
    else c.pending.erase(0, n);
}

// The channel's lock for one call. While the process has a single thread no other thread can
// enter the channel, so its lock is left alone (two atomic operations less per call); threads
// can only appear from a sink (user code), which is always called with the lock taken.
class CallLock {
public:
    explicit CallLock(vyx::kernel::SmallLock& lock) : lock_(__libc_single_threaded ? nullptr : &lock) {
        if (lock_) lock_->lock();
    }
    ~CallLock() {
        if (lock_) lock_->unlock();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    void take_before_user_code(vyx::kernel::SmallLock& lock) {
        if (lock_) return;
        lock_ = &lock;
        lock_->lock();
    }

private:
    vyx::kernel::SmallLock* lock_;
};

// Text still pending when the process ends reaches standard output all the same.
struct DrainAtExit {
    ~DrainAtExit() {
        Channel& c = channel();
        std::lock_guard lock(c.mutex);
        if (!c.sink && !c.pending.empty()) drain(c, true);
    }
} drain_at_exit;

}  // namespace

extern "C" {

VYX_API void VyxCgiWrite(const char* p, int n) {
    try {
        Channel& c = channel();
        CallLock lock(c.mutex);
        if (!p) {
            if (n != 0) return;
            if (c.sink) {
                lock.take_before_user_code(c.mutex);
                c.sink(nullptr, 0, c.user);
            } else {
                drain(c, true);
            }
            return;
        }
        size_t length = n < 0 ? std::strlen(p) : static_cast<size_t>(n);
        if (c.sink) {
            lock.take_before_user_code(c.mutex);
            c.sink(p, static_cast<int>(length), c.user);
            return;
        }
        c.pending.append(p, length);
        if (c.pending.size() >= kFlushThreshold) drain(c, false);
    } catch (...) {
        // Output is best effort: a failing allocation drops the text, never the process.
    }
}

VYX_API void vyx_set_output_sink(VyxOutputSink sink, void* user) {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    if (!c.pending.empty()) drain(c, true);
    c.sink = sink;
    c.user = user;
}

}  // extern "C"
