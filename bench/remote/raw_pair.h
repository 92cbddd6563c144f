// The raw echo pair the remote client is measured against: plain TCP on loopback (TCP_NODELAY
// on both ends), one blocking server thread per connection, and a client that blocks on its
// reads or polls first. A message is an 8-byte head
// {int32 its own length, int32 the length of the answer wanted} and filler bytes; the server
// answers each message with a message of the wanted length whose first 8 bytes repeat the head.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vyx::remote::bench {

// Starts the server on 127.0.0.1 (threads for the life of the process); answers its port.
int start_echo_server();

class EchoClient {
public:
    // With a poll window, a receive first polls the socket without blocking for up to that
    // long (as the remote client's callers poll for their replies), then blocks.
    EchoClient(int port, std::chrono::nanoseconds poll_window);
    ~EchoClient();
    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;

    // n round trips one after the other; false when an answer is not the expected one.
    bool round_trips(int n, std::size_t request_bytes, std::size_t reply_bytes);
    // n messages with `in_flight` of them sent and not yet answered at any time.
    bool pipelined(int n, int in_flight, std::size_t request_bytes, std::size_t reply_bytes);

private:
    bool send_message(std::size_t request_bytes, std::size_t reply_bytes, uint32_t tag);
    bool receive_message(std::size_t reply_bytes, uint32_t tag);
    bool read_reply(char* p, std::size_t n);
    int fd_ = -1;
    std::chrono::nanoseconds poll_window_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace vyx::remote::bench
