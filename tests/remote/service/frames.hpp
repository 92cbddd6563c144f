// Blocking frame I/O of the test service: the same 84-byte header the client speaks.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace remote_test {

// Moves whole frames over a socket and reads their fields: a fixed header, then a body whose
// length stands in the header at offset 16. Numbers are copied in host byte order, so both ends
// must share it. Nothing here locks, so threads sharing a socket must serialize whole frames
// themselves.
constexpr std::size_t kHeader = 84;

struct Frame {
    std::array<uint8_t, kHeader> header{};
    std::string body;

    // Copying avoids a misaligned read; off is unchecked and must not exceed 80.
    int32_t i32(std::size_t off) const {
        int32_t v;
        std::memcpy(&v, &header[off], 4);
        return v;
    }
    uint32_t u32(std::size_t off) const {
        uint32_t v;
        std::memcpy(&v, &header[off], 4);
        return v;
    }
    int32_t request_id() const { return i32(8); }
    uint32_t kind() const { return u32(12); }
    int32_t body_length() const { return i32(16); }
    // A body too short to hold a type reads as 0, just like a real type 0.
    int32_t type() const {
        if (body.size() < 4) return 0;
        int32_t v;
        std::memcpy(&v, body.data(), 4);
        return v;
    }
    std::string payload() const { return body.size() > 8 ? body.substr(8) : std::string(); }
    std::string service() const {
        const char* p = reinterpret_cast<const char*>(&header[60]);
        // A name filling bytes 60 to 79 has no terminator, hence the bound.
        return std::string(p, strnlen(p, 20));
    }
};

inline bool read_all(int fd, void* p, std::size_t n) {
    auto* c = static_cast<char*>(p);
    while (n) {
        // May deliver fewer bytes than asked; 0 means the peer closed, possibly leaving p partly
        // filled.
        ssize_t r = ::recv(fd, c, n, 0);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

inline bool write_all(int fd, const void* p, std::size_t n) {
    auto* c = static_cast<const char*>(p);
    while (n) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        ssize_t r = ::send(fd, c, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Header of a reply: magic, id, kind, body length, key name, alternative type.
inline std::string make_header(int32_t id, uint32_t kind, int32_t body_length,
                               const std::string& key_name = {}, int32_t alt_type = 0) {
    std::string h(kHeader, '\0');
    std::memcpy(&h[0], "dBuG", 4);
    std::memcpy(&h[8], &id, 4);
    std::memcpy(&h[12], &kind, 4);
    std::memcpy(&h[16], &body_length, 4);
    // Longer names are cut at 40 bytes, ending at offset 60 where service() starts reading.
    std::memcpy(&h[20], key_name.data(), std::min<std::size_t>(key_name.size(), 40));
    std::memcpy(&h[80], &alt_type, 4);
    return h;
}

inline std::string body_head(int32_t type) {
    std::string b(8, '\0');
    std::memcpy(&b[0], &type, 4);
    b[4] = 4;
    return b;
}

}  // namespace remote_test
