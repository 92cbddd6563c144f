// The digest of a body's file: a 64-bit hash of its bytes, taken eight bytes at a time. It tells
// builds apart; it is no defence against a body made on purpose to match (whoever can write into
// "modules" can run code in the process anyway).
#include "deferred/body_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vyx::deferred {
namespace {

constexpr uint64_t kPrime = 0x100000001b3ULL;
constexpr uint64_t kOffset = 0xcbf29ce484222325ULL;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

struct Hasher {
    uint64_t h = kOffset;
    uint64_t size = 0;
    unsigned char tail[8] = {};
    size_t tail_used = 0;

    void word(uint64_t w) { h = (h ^ mix(w)) * kPrime; }

    void add(const unsigned char* p, size_t n) {
        size += n;
        while (n > 0 && tail_used > 0) {
            tail[tail_used++] = *p++;
            --n;
            if (tail_used == 8) {
                word(load(tail));
                tail_used = 0;
            }
        }
        for (; n >= 8; p += 8, n -= 8) word(load(p));
        std::memcpy(tail, p, n);
        tail_used = n;
    }

    uint64_t finish() {
        if (tail_used > 0) {
            std::memset(tail + tail_used, 0, 8 - tail_used);
            word(load(tail));
        }
        return mix(h ^ size);
    }

    static uint64_t load(const unsigned char* p) {
        uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];  // little-endian on every machine
        return w;
    }
};

}  // namespace

bool body_file_digest(const char* path, uint64_t* size, uint64_t* digest, std::string* error) {
    // Opened without waiting (a named pipe would wait for a writer for ever) and read only when it
    // is a regular file (a device could be read for ever).
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::fstat(fd, &st) != 0) refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) refusal = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode)) refusal = "not a regular file";
    if (refusal) {
        *error = refusal;
        ::close(fd);
        return false;
    }
    Hasher hasher;
    std::vector<unsigned char> buffer(size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        hasher.add(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    *size = hasher.size;
    *digest = hasher.finish();
    return true;
}

}  // namespace vyx::deferred
