/*
 * Reads, writes and measures whole files through POSIX calls. The public functions only convert
 * the path; read_at, write_at and size_at do the work and treat a path that did not convert as a
 * failure. Reading and measuring share open_regular_file, so both refuse directories, FIFOs and
 * devices, while writing opens the path directly. FileDescriptor closes in its destructor, so
 * early returns need no cleanup.
 */
#include "util/whole_file.h"

#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/native_path.h"

namespace vyx {
namespace {

// Sole owner of a descriptor; a negative value means it owns none. It can be moved into a new
// object but not copied or assigned, which keeps two objects from closing the same descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a failed close can lose written data).
    bool close() {
        const int fd = fd_;
        // Cleared before the call, so the destructor does not close the same number again, even
        // when this close fails.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens an existing regular file for reading. O_NONBLOCK keeps the open of a FIFO from waiting
// for a writer; the type check then refuses it. It has no effect on regular files.
FileDescriptor open_regular_file(const std::string& native) {
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fd;
    struct stat st;
    // The check is made on the open descriptor rather than the path, so it concerns the very file
    // that will be read. The refused file is closed by fd's destructor.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileDescriptor(-1);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int64_t size_of(const FileDescriptor& fd) {
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t size_at(const std::optional<std::string>& native) {
    if (!native) return -1;
    return size_of(open_regular_file(*native));
}

bool read_at(const std::optional<std::string>& native, std::string& out) {
    out.clear();
    if (!native) return false;
    FileDescriptor fd = open_regular_file(*native);
    const int64_t size = size_of(fd);
    // One test covers a failed open (-1) and an empty file (0), which counts as a failure here
    // although size_at reports it as 0.
    if (size <= 0) return false;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    size_t done = 0;
    // read may deliver less than asked, so the loop runs until the size taken at the start is
    // reached; bytes added to the file later are not read.
    while (done < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // error, or the file shrank
        done += static_cast<size_t>(got);
    }
    if (done != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

bool write_at(const std::optional<std::string>& native, const void* data, int64_t n) {
    // Null data is accepted when n is 0, which creates the file or empties it.
    if (!native || n < 0 || (data == nullptr && n > 0)) return false;
    FileDescriptor fd(::open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return false;
    const auto* p = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd.get(), p + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        // The open has already truncated the file, so a failure here can leave it with just part
        // of the data.
        if (put <= 0) return false;
        done += put;
    }
    return fd.close();
}

}  // namespace

bool read_whole_file(const char* path, std::string& out) {
    return read_at(native_path_from_mbcs(path), out);
}

bool read_whole_file_wide(const char16_t* path, std::string& out) {
    return read_at(native_path_from_wide(path), out);
}

bool write_whole_file(const char* path, const void* data, int64_t n) {
    return write_at(native_path_from_mbcs(path), data, n);
}

bool write_whole_file_string(const char* path, const std::string& data) {
    return write_at(native_path_from_mbcs(path), data.data(), static_cast<int64_t>(data.size()));
}

bool write_whole_file_wide(const char16_t* path, const void* data, int64_t n) {
    return write_at(native_path_from_wide(path), data, n);
}

bool write_whole_file_wide_string(const char16_t* path, const std::string& data) {
    return write_at(native_path_from_wide(path), data.data(), static_cast<int64_t>(data.size()));
}

int64_t file_size(const char* path) { return size_at(native_path_from_mbcs(path)); }

int64_t file_size_wide(const char16_t* path) { return size_at(native_path_from_wide(path)); }

}  // namespace vyx
