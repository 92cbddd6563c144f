// One TCP socket turned into frames of the remote protocol. Completions run on the plug-in's
// network thread through one strand per connection; script threads only queue outgoing blocks
// and ask for a close, and both are handed to the strand.
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <atomic>
#include <boost/asio.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wire_frame.h"

namespace client_plugin {

// Errors of the framing layer: 0 "invalid head.", 1 "invalid packet", anything else "error.".
const boost::system::error_category& kqnet_category();
enum KqnetError { kInvalidHead = 0, kInvalidPacket = 1 };

class Connection;

// Receiver of a connection's events, called on the network thread.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void on_packet(const std::vector<uint8_t>& frame, Connection& c) = 0;
    virtual void on_read_error(const boost::system::error_code& ec, Connection& c) = 0;
    virtual void on_write_error(const boost::system::error_code& ec, Connection& c) = 0;
    virtual void on_written(std::size_t bytes, Connection& c) = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using tcp = boost::asio::ip::tcp;
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    Connection(boost::asio::io_context& io, Handler& handler);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Begins the read loop (on the strand).
    void start();
    // Queues one block; blocks queued while a write runs go out together in one gather write.
    void send(std::string block);
    // Safe from any thread: marks the connection closed at once, then shuts the socket down and
    // closes it on the strand. Outstanding operations end with an error.
    virtual void close();
    bool closed() const { return closed_.load(); }
    int writes_in_flight() const;

    tcp::socket& socket() { return socket_; }
    Strand& strand() { return strand_; }
    boost::asio::io_context& io() { return io_; }

protected:
    // Frame hooks of the protocol.
    virtual bool check_header(const uint8_t* header) const { return header_magic_ok(header); }
    virtual void decode_body(std::vector<uint8_t>& frame);
    virtual void on_start() {}
    virtual void on_read_success() {}
    virtual void on_write_success() {}
    // A read or write error (not a refused frame); the connection is dead afterwards.
    virtual void on_read_failed(const boost::system::error_code& ec);
    virtual void on_write_failed(const boost::system::error_code& ec);

    void shutdown_socket();
    void mark_closed() { closed_.store(true); }
    Handler& handler_;

private:
    void read_next(std::size_t offset, std::size_t count);
    void on_read(const boost::system::error_code& ec, std::size_t bytes);
    void refuse(int code);
    void write_pending();
    void on_write(const boost::system::error_code& ec, std::size_t bytes);

    boost::asio::io_context& io_;
    tcp::socket socket_;
    Strand strand_;
    std::vector<uint8_t> receive_;
    bool reading_body_ = false;
    std::atomic<bool> closed_{false};

    mutable std::recursive_mutex write_mutex_;
    std::deque<std::shared_ptr<std::string>> write_queue_;
    int in_flight_ = 0;
    bool write_scheduled_ = false;
};

// The protocol's connection: frame hooks plus the heartbeat. An idle connection sends a bare
// header every interval; one on which nothing moved either way for more than three intervals
// is closed.
class KQConnection : public Connection {
public:
    KQConnection(boost::asio::io_context& io, Handler& handler);
    ~KQConnection() override;

    void send1(const void* data, std::size_t length);
    void close() override;
    void heartbeat_stop();

protected:
    // Cancels both heartbeat timers; on the strand.
    void cancel_timers() {
        timer_a_.cancel();
        timer_b_.cancel();
    }
    void decode_body(std::vector<uint8_t>& frame) override;
    void on_start() override;
    void on_read_success() override { last_receive_ = Clock::now(); }
    void on_write_success() override { last_send_ = Clock::now(); }
    void on_read_failed(const boost::system::error_code& ec) override;
    void on_write_failed(const boost::system::error_code& ec) override;

    using Clock = std::chrono::steady_clock;
    // One tick of the heartbeat: closes a connection on which nothing moved either way for
    // more than three intervals; with may_send, sends a bare header after one idle interval.
    void heartbeat_check(bool may_send);
    Clock::time_point last_receive_{};
    Clock::time_point last_send_{};

private:
    void arm(boost::asio::steady_timer& timer, bool may_send);

    int interval_seconds_;
    boost::asio::steady_timer timer_a_;
    boost::asio::steady_timer timer_b_;
};

// Heartbeat interval in seconds: 60, or the test override in VYX_REMOTE_HEARTBEAT_SECONDS.
int heartbeat_interval_seconds();

}  // namespace client_plugin
