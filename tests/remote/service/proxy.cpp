// An HTTP CONNECT proxy on loopback. Reply modes:
//   0 "HTTP/1.0 200 Connection established" and the blank line in one write
//   1 "http/1.1 200 ok" with an extra header line, in one write
//   2 "HTTP/1.1 407 Proxy Authentication Required", then close
//   3 "HTTP/1.1 200 OK" and, in a later write, the blank line
//   4 no answer at all (the connection stays open)
//   5 "HTTP/1.1 200 OK" and never the blank line
//   6 as 0, with an echo frame of the text "behind the header" in the same write, as when the
//     service's first bytes reach the client together with the reply header
// A request that is not exactly the client's CONNECT request, or a target other than loopback,
// is answered with 400. Accepted tunnels relay bytes both ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "service.hpp"
#include "wire_frame.h"

namespace vyx::remote::test {

using namespace vyx::remote;

namespace {

bool write_all(int fd, const void* p, std::size_t n) {
    auto* c = static_cast<const char*>(p);
    while (n) {
        ssize_t r = ::send(fd, c, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void relay(int from, int to) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0 || !write_all(to, buf, static_cast<std::size_t>(n))) break;
    }
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
}

std::string expected_request(const std::string& target) {
    return "CONNECT " + target +
           " HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nHost: " + target +
           "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

void serve(int c, int mode) {
    std::string request;
    char ch;
    while (request.size() < 8192 && request.find("\r\n\r\n") == std::string::npos) {
        if (::recv(c, &ch, 1, 0) != 1) return (void)::close(c);
        request += ch;
    }
    {
        std::lock_guard lock(stats().mutex);
        stats().proxy_request = request;
    }
    const auto sp = request.find(' ');
    const std::string target = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    const long port = std::atol(target.c_str() + colon + 1);
    if (request != expected_request(target) || (host != "127.0.0.1" && host != "localhost")) {
        const std::string r = "HTTP/1.0 400 Bad Request\r\n\r\n";
        write_all(c, r.data(), r.size());
        ::close(c);
        return;
    }
    if (mode == 4 || mode == 5) {
        // Keeps the client waiting: reads until it goes away.
        if (mode == 5) write_all(c, "HTTP/1.1 200 OK\r\n", 17);
        while (::recv(c, &ch, 1, 0) == 1) {
        }
        ::close(c);
        return;
    }
    if (mode == 2) {
        const std::string r = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
        write_all(c, r.data(), r.size());
        ::close(c);
        return;
    }
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const std::string r = "HTTP/1.0 502 Bad Gateway\r\n\r\n";
        write_all(c, r.data(), r.size());
        ::close(s);
        ::close(c);
        return;
    }
    std::string reply;
    if (mode == 0 || mode == 6) reply = "HTTP/1.0 200 Connection established\r\n\r\n";
    if (mode == 6) {
        const std::string text = "behind the header";
        const Header h = header_of(0, 0, static_cast<int32_t>(kBodyHeadSize + text.size()));
        std::string head(kBodyHeadSize, '\0');
        write_i32(reinterpret_cast<uint8_t*>(head.data()), kMsgEcho);
        head[4] = 4;
        reply.append(reinterpret_cast<const char*>(h.data()), h.size());
        reply += head;
        reply += text;
    }
    if (mode == 1) reply = "http/1.1 200 ok\r\nX-Note: extra line\r\n\r\n";
    if (mode == 3) {
        const std::string first = "HTTP/1.1 200 OK\r\n";
        write_all(c, first.data(), first.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reply = "\r\n";
    }
    write_all(c, reply.data(), reply.size());
    std::thread t([c, s] { relay(s, c); });
    relay(c, s);
    t.join();
    ::close(s);
    ::close(c);
}

}  // namespace

int start_proxy(int mode) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread([fd, mode] {
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::thread([c, mode] { serve(c, mode); }).detach();
        }
    }).detach();
    return ntohs(a.sin_port);
}

}  // namespace vyx::remote::test
