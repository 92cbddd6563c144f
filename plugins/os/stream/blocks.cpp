// Block reads and writes: io_read, io_write, io_pread and io_pwrite. Results are binaries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/errno_result.h"
#include "stream/block_io.h"
#include "stream/input_wait.h"
#include "stream/output_wait.h"
#include "stream/script_functions.h"
#include "stream/stream_call.h"

namespace vyx::os::stream {
namespace {

// The first room a whole-file read takes beyond the size the file reports.
constexpr size_t kFirstWholeReadStep = 64 * 1024;

bool is_number(const TObject* v) { return VYX_NumberCheck(v) != 0; }
bool is_data(const TObject* v) { return VYX_StringCheckAll(v) || is_binary(v); }

void store_errno(VYX_State* L, Hash* table, int err) {
    errno = err;
    store_runtime_error(L, table);
}

// Reads n bytes from the current position; all n or the runtime error pair. Where reads can
// wait (pipes, terminals), a stop request ends the wait: the call answers {-1, "stopped"} and
// hands the bytes it took back to the stream.
void read_exactly(VYX_State* L, Hash* table, OpenFile& file, int64_t n) {
    if (n < 0) return store_errno(L, table, EINVAL);
    if (n > kMaxBlockBytes) return store_errno(L, table, EFBIG);
    HostBlock block(static_cast<size_t>(n));
    if (!block.data()) return store_errno(L, table, ENOMEM);
    const auto want = static_cast<size_t>(n);
    InputReader in(file.get(), file.held_back(), L, file.reads_may_block());
    size_t got = 0;
    if (in.plain()) {
        got = fread_unlocked(block.data(), 1, want, file.get());
    } else {
        while (got < want) {
            got += in.take_ready(block.data() + got, want - got);
            if (got == want) break;
            const int c = in.next();
            if (c == InputReader::kStopped) {
                in.give_back(block.data(), got);
                return vyx::os::store_stopped(L, table);
            }
            if (c == EOF) break;
            block.data()[got++] = static_cast<char>(c);
        }
    }
    if (got != want) return store_runtime_error(L, table);
    block.store_ok(L, table, n);
}

// Reads the whole file from its start, whatever the current position, to its end: the size the
// file reports only sizes the first read, since files of the kernel (/proc, /sys) report 0 and
// a file may grow meanwhile. A directory has no size to go by (its end lies at the largest
// offset): it answers what reading it answers.
void read_whole(VYX_State* L, Hash* table, OpenFile& file) {
    std::FILE* fp = file.get();
    struct stat info {};
    if (::fstat(fileno(fp), &info) == 0 && S_ISDIR(info.st_mode))
        return store_errno(L, table, EISDIR);
    if (fseeko(fp, 0, SEEK_END) != 0) return store_runtime_error(L, table);
    const off_t size = ftello(fp);
    if (size < 0) return store_runtime_error(L, table);
    std::rewind(fp);
    file.held_back().clear();  // the read starts over from the start of the file
    if (size > kMaxBlockBytes) return store_errno(L, table, EFBIG);
    size_t capacity = static_cast<size_t>(size);
    HostBlock block(capacity);
    if (!block.data()) return store_errno(L, table, ENOMEM);
    size_t got = std::fread(block.data(), 1, capacity, fp);
    // One byte more than the size says: the file goes on, and the block grows.
    while (got == capacity && !std::ferror(fp)) {
        const int more = std::fgetc(fp);
        if (more == EOF) break;
        if (capacity >= static_cast<size_t>(kMaxBlockBytes)) return store_errno(L, table, EFBIG);
        const size_t bigger = std::min(std::max(capacity * 2, kFirstWholeReadStep),
                                       static_cast<size_t>(kMaxBlockBytes));
        if (!block.grow(bigger)) return store_errno(L, table, ENOMEM);
        block.data()[got++] = static_cast<char>(more);
        got += std::fread(block.data() + got, 1, bigger - got, fp);
        capacity = bigger;
    }
    if (std::ferror(fp)) return store_runtime_error(L, table);
    block.store_ok(L, table, static_cast<int64_t>(got));
}

// Where io_pwrite writes. The system writes at the end of the file, whatever the offset, through
// a descriptor that appends (a stream opened "a" or "a+"): for a regular file such a stream
// writes through a second descriptor of the same file that does not append. When that cannot be
// opened, error() tells why and nothing is written.
class PositionedWriter {
public:
    explicit PositionedWriter(int fd) : fd_(fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat info {};
        if (flags < 0 || !(flags & O_APPEND) || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        own_ = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
        fd_ = own_;
        if (own_ < 0) error_ = errno;
    }
    ~PositionedWriter() {
        if (own_ >= 0) ::close(own_);
    }
    PositionedWriter(const PositionedWriter&) = delete;
    PositionedWriter& operator=(const PositionedWriter&) = delete;

    int error() const { return error_; }
    ssize_t write(const char* data, size_t n, int64_t offset) const { return ::pwrite(fd_, data, n, offset); }

private:
    int fd_;
    int own_ = -1;
    int error_ = 0;
};

}  // namespace

int io_read(VYX_State* L, TObject* args, int argc, TObject* result) {
    const bool with_length = argc > 1;
    return pair_call(
        L, args, argc, result, 1,
        [&]() -> const char* {
            return with_length && !is_number(&args[1]) ? msg::kLengthNotInteger : nullptr;
        },
        [&](OpenFile& file, Hash* table) {
            if (with_length)
                read_exactly(L, table, file, VYX_AsInt64(&args[1]));
            else
                read_whole(L, table, file);
        });
}

// Writes the data's bytes: all of them without a length or with length 0, else the first
// `length` of them; a length beyond the data writes only the data. Where writes can wait for
// room (pipes, terminals), a stop request ends the wait with {-1, "stopped"}; what was written
// by then stays written.
int io_write(VYX_State* L, TObject* args, int argc, TObject* result) {
    return pair_call(
        L, args, argc, result, 2,
        [&]() -> const char* {
            if (!is_data(&args[1])) return msg::kBadArgument;
            if (argc > 2 && !is_number(&args[2])) return msg::kLengthNotInteger;
            return nullptr;
        },
        [&](OpenFile& file, Hash* table) {
            const DataBytes data = data_bytes(&args[1]);
            const int64_t n = write_count(argc > 2 ? VYX_AsInt64(&args[2]) : 0, data.size, true);
            if (n < 0) return store_errno(L, table, EINVAL);
            if (file.writes_may_block()) {
                size_t written = 0;
                const WriteEnd end = write_waiting(file.get(), data.data, static_cast<size_t>(n), L, written);
                if (end == WriteEnd::stopped) return vyx::os::store_stopped(L, table);
                if (end == WriteEnd::failed) return store_runtime_error(L, table, kNothingWritten);
            } else if (std::fwrite(data.data, 1, static_cast<size_t>(n), file.get()) != static_cast<size_t>(n)) {
                return store_runtime_error(L, table, kNothingWritten);
            }
            VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
            VYX_SetInt64(L, VYX_HashSetInt(L, table, 1), n);
        });
}

// Positioned read on the file behind the stream; the stream's position stays. The stream's
// buffer is flushed first, so the read sees what was written through the stream. A read of 0
// bytes reads nothing and answers an empty binary, wherever the offset lies.
int io_pread(VYX_State* L, TObject* args, int argc, TObject* result) {
    return pair_call(
        L, args, argc, result, 3,
        [&]() -> const char* {
            return is_number(&args[1]) && is_number(&args[2]) ? nullptr : msg::kBadArgument;
        },
        [&](std::FILE* fp, Hash* table) {
            const int64_t offset = VYX_AsInt64(&args[1]);
            const int64_t n = VYX_AsInt64(&args[2]);
            if (n < 0 || offset < 0) return store_errno(L, table, EINVAL);
            if (n > kMaxBlockBytes) return store_errno(L, table, EFBIG);
            HostBlock block(static_cast<size_t>(n));
            if (!block.data()) return store_errno(L, table, ENOMEM);
            if (n == 0) return block.store_ok(L, table, 0);
            if (std::fflush(fp) != 0) return store_runtime_error(L, table);
            int64_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(fileno(fp), block.data() + got,
                                          static_cast<size_t>(n - got), offset + got);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += r;
            }
            if (got < 1) return store_runtime_error(L, table);
            block.store_ok(L, table, got);
        });
}

// Positioned write, at the offset also on a stream that appends; the stream's buffer is flushed
// first so that it cannot later overwrite these bytes with older ones. Writing 0 bytes (a length of 0, or empty data) writes nothing and
// answers {0, 0}, as io_write does.
int io_pwrite(VYX_State* L, TObject* args, int argc, TObject* result) {
    return pair_call(
        L, args, argc, result, 4,
        [&]() -> const char* {
            const bool data_ok = is_binary(&args[2]) || VYX_StringCheckCompatible(&args[2]);
            return is_number(&args[1]) && is_number(&args[3]) && data_ok ? nullptr
                                                                          : msg::kBadArgument;
        },
        [&](std::FILE* fp, Hash* table) {
            const int64_t offset = VYX_AsInt64(&args[1]);
            const DataBytes data = data_bytes(&args[2]);
            const int64_t n = write_count(VYX_AsInt64(&args[3]), data.size, false);
            if (n < 0 || offset < 0) return store_errno(L, table, EINVAL);
            if (n > kMaxBlockBytes) return store_errno(L, table, EFBIG);
            int64_t put = 0;
            if (n > 0 && std::fflush(fp) != 0) return store_runtime_error(L, table);
            const PositionedWriter writer(fileno(fp));
            if (n > 0 && writer.error()) return store_errno(L, table, writer.error());
            while (put < n) {
                const ssize_t w = writer.write(data.data + put, static_cast<size_t>(n - put), offset + put);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                put += w;
            }
            if (n > 0 && put < 1) return store_runtime_error(L, table, kNothingWritten);
            VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
            VYX_SetInt(L, VYX_HashSetInt(L, table, 1), static_cast<int32_t>(put));
        });
}

}  // namespace vyx::os::stream
