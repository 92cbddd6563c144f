/*
 * Exchanges sized messages over loopback TCP, to show what bare sockets cost. A detached thread
 * accepts connections and gives each one its own detached thread, which reads a whole message,
 * takes both lengths from its head and writes the answer. The client sends and receives on the
 * calling thread through one buffer, so an answer overwrites the request sent before it.
 */
#include "raw_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "spin_window.h"

namespace vyx::remote::bench {

namespace {

// TCP may hand over a message in pieces, so this loops until n bytes are in. End of stream and
// errors both give false.
bool read_all(int fd, char* p, std::size_t n) {
    while (n) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE could
// end the process.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Without this, a small message could be held back until earlier data is acknowledged, which would
// distort the timings.
void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void serve(int fd) {
    no_delay(fd);
    std::vector<char> in, out;
    for (;;) {
        uint32_t head[2];
        if (!read_all(fd, reinterpret_cast<char*>(head), sizeof head)) break;
        const std::size_t request = head[0], reply = head[1];
        // Both lengths include the 8-byte head. A smaller request would make the subtraction below
        // wrap around, and a smaller reply would let the memcpy write past the end of out.
        if (request < sizeof head || reply < sizeof head) break;
        in.resize(request);
        // The head is already read, so a request of 100 bytes leaves 92 to fetch.
        if (!read_all(fd, in.data(), request - sizeof head)) break;
        out.resize(reply);
        std::memcpy(out.data(), head, sizeof head);
        if (!write_all(fd, out.data(), out.size())) break;
    }
    ::close(fd);
}

}  // namespace

int start_echo_server() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("echo server: cannot listen");
    // The port was left at 0 in bind, so the system chose one; getsockname fetches it for the
    // return value.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread([fd] {
        for (;;) {
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::thread(serve, c).detach();
        }
    }).detach();
    return ntohs(a.sin_port);
}

EchoClient::EchoClient(int port, std::chrono::nanoseconds poll_window) : poll_window_(poll_window) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("echo client: cannot connect");
    no_delay(fd_);
}

EchoClient::~EchoClient() {
    if (fd_ >= 0) ::close(fd_);
    std::free(buffer_);
}

bool EchoClient::send_message(std::size_t request_bytes, std::size_t reply_bytes, uint32_t tag) {
    // The answer is read into this same buffer, so it must hold the larger of the two: a request
    // of 100 bytes with a reply of 4000 needs 4000.
    if (capacity_ < request_bytes || capacity_ < reply_bytes) {
        capacity_ = std::max(request_bytes, reply_bytes);
        buffer_ = static_cast<char*>(std::realloc(buffer_, capacity_));
        std::memset(buffer_, 'r', capacity_);
    }
    const uint32_t head[3] = {static_cast<uint32_t>(request_bytes), static_cast<uint32_t>(reply_bytes), tag};
    // A request shorter than 12 bytes cuts off the tag. The server repeats only the first 8 bytes,
    // so the tag does not come back and answers are matched by their order.
    std::memcpy(buffer_, head, std::min(sizeof head, request_bytes));
    return write_all(fd_, buffer_, request_bytes);
}

// Polls the socket without blocking for up to the window after the last byte arrived, then
// blocks, until n bytes are there. Every 32 looks it offers its CPU to a thread waiting for it,
// as our waiters do (SpinWindow::poll).
bool EchoClient::read_reply(char* p, std::size_t n) {
    if (poll_window_.count() <= 0) return read_all(fd_, p, n);
    auto end = std::chrono::steady_clock::now() + poll_window_;
    for (unsigned looks = 1; n; ++looks) {
        const ssize_t r = ::recv(fd_, p, n, MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
            end = std::chrono::steady_clock::now() + poll_window_;
            continue;
        }
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        // Bytes that came in while polling stay counted: p and n have moved on, so the blocking
        // read fetches only the rest.
        if (std::chrono::steady_clock::now() >= end) return read_all(fd_, p, n);
        vyx::remote::SpinWindow::relax();
        if (looks % 32 == 0) vyx::remote::SpinWindow::yield_cpu();
    }
    return true;
}

bool EchoClient::receive_message(std::size_t reply_bytes, uint32_t) {
    if (!read_reply(buffer_, reply_bytes)) return false;
    uint32_t head[2];
    std::memcpy(head, buffer_, sizeof head);
    return head[1] == reply_bytes;
}

bool EchoClient::round_trips(int n, std::size_t request_bytes, std::size_t reply_bytes) {
    for (int i = 0; i < n; ++i)
        if (!send_message(request_bytes, reply_bytes, static_cast<uint32_t>(i)) ||
            !receive_message(reply_bytes, static_cast<uint32_t>(i)))
            return false;
    return true;
}

// Fills the window first, then sends one message per answer. With n = 100 and in_flight = 5, five
// go out at once, the first 95 answers each release another and the last five release none.
// in_flight must be at least 1, or the first receive would wait for an answer to nothing.
bool EchoClient::pipelined(int n, int in_flight, std::size_t request_bytes, std::size_t reply_bytes) {
    int sent = 0, received = 0;
    while (sent < n && sent < in_flight)
        if (!send_message(request_bytes, reply_bytes, static_cast<uint32_t>(sent++))) return false;
    while (received < n) {
        if (!receive_message(reply_bytes, static_cast<uint32_t>(received++))) return false;
        if (sent < n && !send_message(request_bytes, reply_bytes, static_cast<uint32_t>(sent++))) return false;
    }
    return true;
}

}  // namespace vyx::remote::bench
