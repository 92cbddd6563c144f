/*
 * Reads template files into host text and writes rendered text out as UTF-8. Both directions first
 * turn the name into a native path and convert the content only when it is not plain ASCII.
 * Reading reports failure by an exception, writing by its return value.
 */
#include "render/template_files.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/narrow_chars.h"
#include "format/text_buffer.h"
#include "util/codepage.h"
#include "util/native_path.h"

namespace vyx::text {
namespace {

// Closes the descriptor on every return path. Copying is deleted because two owners would close it
// twice; the negative value of a failed open is held but not closed.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int operator*() const { return fd_; }

private:
    int fd_;
};

// The whole content of a regular file of at most `limit` bytes, read to its end (a file that
// grows while it is read is still bounded).
bool read_regular_file(const std::string& path, size_t limit, std::string& out) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the type check refuses it.
    OpenFile fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (*fd < 0) return false;
    struct stat st;
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) return false;
    int flags = ::fcntl(*fd, F_GETFL);
    if (flags >= 0) ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[64 * 1024];
    for (;;) {
        ssize_t got = ::read(*fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // out starts empty and never exceeds limit, so the subtraction cannot wrap. With a limit
        // of 100 and 90 bytes held, a chunk of 11 is refused.
        if (static_cast<size_t>(got) > limit - out.size()) return false;
        out.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

std::string read_template_file(const char* narrow_name) {
    std::optional<std::string> path = native_path_from_mbcs(narrow_name);
    std::string utf8;
    if (!path || !read_regular_file(*path, kMaxHostText, utf8))
        throw std::runtime_error(std::string("failed accessing file at '") + narrow_name + "'");
    if (is_ascii(utf8)) return utf8;
    std::string text = utf8_string_to_mbcs(utf8);
    // Non-ASCII text cannot convert to nothing, so an empty result means that the conversion
    // failed.
    if (text.empty()) throw std::runtime_error(std::string("failed accessing file at '") + narrow_name + "'");
    return text;
}

bool write_rendered_file(const char* narrow_name, std::string_view host_text) {
    std::optional<std::string> path = native_path_from_mbcs(narrow_name);
    if (!path) return false;
    std::string utf8 = is_ascii(host_text) ? std::string(host_text) : mbcs_string_to_utf8(std::string(host_text));
    std::FILE* f = std::fopen(path->c_str(), "wbe");
    if (!f) return false;
    bool ok = std::fwrite(utf8.data(), 1, utf8.size(), f) == utf8.size();
    // fclose is called first so that the file is closed even after a short write. Its result
    // counts because buffered bytes may fail to reach the file only at this point.
    return std::fclose(f) == 0 && ok;
}

}  // namespace vyx::text
