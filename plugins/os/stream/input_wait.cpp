#include "stream/input_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vyx::os::stream {
namespace {

// How long one poll waits before the stop request is looked at again.
constexpr int kPollSliceMs = 20;

}  // namespace

bool descriptor_may_block(int fd, bool for_writing) {
    const int saved = errno;
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    // descriptors not open for the direction fail at once
    const int refused = for_writing ? O_RDONLY : O_WRONLY;
    struct stat info {};
    const bool may = flags >= 0 && (flags & O_ACCMODE) != refused && ::fstat(fd, &info) == 0 &&
                     !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
    errno = saved;
    return may;
}

// The read pointers of the C library's stream record (public members of glibc's FILE).
size_t buffered_input(std::FILE* fp) {
    return fp->_IO_read_ptr < fp->_IO_read_end ? static_cast<size_t>(fp->_IO_read_end - fp->_IO_read_ptr)
                                               : 0;
}

bool wait_for_input(std::FILE* fp, VYX_State* L) {
    if (buffered_input(fp) > 0) return true;
    const int saved = errno;  // the read that follows reports its own error
    pollfd p{fileno(fp), POLLIN, 0};
    for (;;) {
        if (VYX_StopRequested(L)) break;
        const int n = ::poll(&p, 1, kPollSliceMs);
        // data, end of input, an error or a bad descriptor: the read tells which
        if (n > 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            errno = saved;
            return true;
        }
    }
    errno = saved;
    return false;
}

InputReader::InputReader(std::FILE* fp, std::string& held, VYX_State* L, bool waits)
    : fp_(fp), held_(held), L_(L), waits_(waits) {
    flockfile(fp_);
}

InputReader::~InputReader() {
    held_.erase(0, used_);
    funlockfile(fp_);
}

int InputReader::next() {
    if (used_ < held_.size()) return static_cast<unsigned char>(held_[used_++]);
    if (waits_ && !wait_for_input(fp_, L_)) return kStopped;
    return getc_unlocked(fp_);
}

size_t InputReader::take_ready(char* out, size_t n) {
    const size_t from_held = std::min(n, held_.size() - used_);
    std::memcpy(out, held_.data() + used_, from_held);
    used_ += from_held;
    size_t got = from_held;
    const size_t buffered = std::min(n - got, buffered_input(fp_));
    if (buffered > 0) got += fread_unlocked(out + got, 1, buffered, fp_);
    return got;
}

void InputReader::give_back(const char* data, size_t n) {
    held_.replace(0, used_, data, n);
    used_ = 0;
}

StandardInput& standard_input() {
    static auto* in = new StandardInput();  // handle calls may come after static destruction
    return *in;
}

}  // namespace vyx::os::stream
