// One TCP socket turned into frames of the remote protocol. Completions run on the network
// thread through one strand per connection. Any thread may queue outgoing blocks: when nothing
// is queued or being written, the calling thread writes its block to the socket itself (without
// blocking); the rest goes out from the strand. Any thread may ask for a close.
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <atomic>
#include <boost/asio.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "wire_frame.h"

namespace vyx::remote {

// Errors of the framing layer: 0 "invalid head.", 1 "invalid packet", anything else "error.".
const boost::system::error_category& kqnet_category();
enum KqnetError { kInvalidHead = 0, kInvalidPacket = 1 };

class Connection;

// A received frame handed to a handler: its bytes, valid during the call. When owner is set the
// bytes are that whole buffer, which the handler may take over instead of copying them.
struct FrameRef {
    uint8_t* data = nullptr;
    std::size_t length = 0;
    ByteBuffer* owner = nullptr;
};

// Receiver of a connection's events, called on the network thread inside the strand.
class Handler {
public:
    virtual ~Handler() = default;
    // A complete frame, its body decoded.
    virtual void on_packet(FrameRef frame, Connection& c) = 0;
    // A complete frame read in stream mode, its body not decoded.
    virtual void on_raw_packet(FrameRef frame, Connection& c) { on_packet(frame, c); }
    // A read failed, or a frame was refused (kqnet 0 or 1).
    virtual void on_read_error(const boost::system::error_code& ec, Connection& c) = 0;
    virtual void on_write_error(const boost::system::error_code& ec, Connection& c) = 0;
    virtual void on_written(std::size_t bytes, Connection& c) = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using tcp = boost::asio::ip::tcp;
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kReceiveBufferBytes = 32768;
    static constexpr std::size_t kStreamBufferBytes = 8192;

    Connection(boost::asio::io_context& io, Handler& handler);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Begins the read loop (on the strand): whatever the socket has is read, and every complete
    // frame goes to the handler. already_read: bytes of the frame stream that were read with
    // what came before it (a proxy's reply header); they are taken first.
    void start(std::string already_read = {});
    // Begins the stream read mode instead: whatever arrives is read and frames are cut out of it;
    // they reach the handler's on_raw_packet with their bodies not decoded.
    void start_stream();
    // Queues one block made of the parts, in order; blocks never interleave.
    void send_parts(std::initializer_list<std::string_view> parts);
    void send(std::string_view block) { send_parts({block}); }
    // Queues a block that may wait for the next block sent (it then goes first, in the same
    // write) or goes out on its own within a millisecond.
    void send_deferred(std::string_view block);
    // Deferred blocks go out now, in one write.
    void send_deferred_now() { send_parts({}); }
    // Defers a block without starting the millisecond: the caller sends the deferred blocks
    // itself (send_deferred_now) once it has queued what goes together.
    void hold_for_write(std::string_view block);
    // On the strand: starts the millisecond after which deferred blocks go out on their own,
    // ahead of a block that is about to be deferred (so that no thread has to start it).
    void arm_deferred_flush();
    // Safe from any thread: marks the connection closed at once, then shuts the socket down and
    // closes it on the strand. Outstanding operations end with an error.
    virtual void close();
    // Safe from any thread: lets the blocks already queued (deferred ones included) go out,
    // then closes; closes anyway once the bound has passed (a peer that does not read).
    void close_when_written(std::chrono::milliseconds bound);
    // What the protocol does with a complete frame (called by the handler); nothing here.
    virtual void dispatch(FrameRef) {}
    // Any thread: copies into out, without taking it from the socket, the frame that is received
    // next when it is there whole, at most `largest` bytes (looked at in one system call), and
    // nothing of it has been read yet (the bytes read so far end at a frame boundary); answers
    // its length, or 0 (also when the reading thread is busy). The reading thread still reads
    // and hands on that frame later.
    std::size_t peek_next_frame(ByteBuffer& out, std::size_t largest);
    bool closed() const { return closed_.load(); }
    int writes_in_flight() const;
    // Blocks waiting to be written and their total length.
    std::size_t queued_items() const;
    std::size_t queued_bytes() const;

    // A connection whose frame stays incomplete for this long (no byte of it arriving) is given
    // to on_frame_stalled; 0 turns the watch off. Set before start.
    void set_frame_time_limit(std::chrono::milliseconds limit) { frame_time_limit_ = limit; }

    // The peer's address and port; after the socket is gone, those cached at start.
    std::string remote_address() const;
    std::string remote_address_text() const { return remote_address(); }
    uint16_t remote_port() const;

    tcp::socket& socket() { return socket_; }
    Strand& strand() { return strand_; }
    boost::asio::io_context& io() { return io_; }
    // Serialises use of the socket object between the strand and threads writing directly.
    std::recursive_mutex& socket_mutex() { return write_mutex_; }

protected:
    // Frame hooks of the protocol.
    virtual std::size_t header_size() const { return 4; }
    virtual int64_t body_length(const uint8_t* header) const;
    virtual bool check_header(const uint8_t*) const { return true; }
    virtual bool check_packet(const uint8_t*, std::size_t) const { return true; }
    // Decodes a whole frame in its buffer; false drops it.
    virtual bool decode_body(ByteBuffer&) { return true; }
    // Whether a frame's body is encoded (it is then decoded in a buffer of its own).
    virtual bool needs_decoding(const uint8_t*, std::size_t) const { return false; }
    virtual bool on_start() { return true; }
    virtual void on_read_success() {}
    virtual void on_write_success() {}
    // A read or write error (not a refused frame); the connection is dead afterwards.
    virtual void on_read_failed(const boost::system::error_code& ec);
    virtual void on_write_failed(const boost::system::error_code& ec);
    // The frame being received made no progress within the frame time limit.
    virtual void on_frame_stalled() { close(); }

    void shutdown_socket();
    void mark_closed() { closed_.store(true); }
    Handler& handler_;

private:
    void cache_endpoint();
    void arm_frame_watch();
    void wait_readable();
    void on_readable(const boost::system::error_code& ec);
    bool take_bytes(std::size_t bytes);
    void deliver_frame(std::size_t start, std::size_t length, bool whole_buffer);
    void read_some();
    void on_read_some(const boost::system::error_code& ec, std::size_t bytes);
    void refuse(int code);
    bool write_directly(const std::string_view* parts, std::size_t count, std::size_t total,
                        std::size_t& written);
    void flush_deferred();
    void schedule_write();
    void write_pending();
    void on_write(const boost::system::error_code& ec, std::size_t bytes);
    void discard_queue();

    boost::asio::io_context& io_;
    tcp::socket socket_;
    Strand strand_;

    // Read state: touched on the strand only; receive_, held_ and reading_ of the frame read
    // mode under read_mutex_ too, which peek_next_frame takes (it never waits for it).
    std::mutex read_mutex_;
    ByteBuffer receive_;        // capacity: room to read into
    std::size_t held_ = 0;      // bytes received and not yet handed on, from the start
    bool reading_ = false;      // the frame read mode has begun
    ByteBuffer stream_;
    std::size_t stream_begin_ = 0;
    std::size_t stream_end_ = 0;
    bool in_frame_ = false;
    Clock::time_point last_progress_{};
    std::chrono::milliseconds frame_time_limit_{0};
    boost::asio::steady_timer frame_timer_;
    tcp::endpoint cached_endpoint_;

    std::atomic<bool> closed_{false};

    mutable std::recursive_mutex write_mutex_;
    std::deque<std::string> write_queue_;
    std::size_t queued_bytes_ = 0;
    int in_flight_ = 0;
    bool write_scheduled_ = false;  // a write is posted or running on the strand
    std::string deferred_;           // blocks waiting to go out with the next one
    // Set on the strand only; read by senders under write_mutex_, cleared under it by the flush.
    std::atomic<bool> deferred_flush_armed_{false};
    boost::asio::steady_timer deferred_timer_;
    bool close_when_written_ = false;  // under write_mutex_: close once the queue is written
    boost::asio::steady_timer close_timer_;
};

// Blocks queued on every connection of the process and not yet written.
int64_t unsent_blocks();
// Waits until every queued block of the process has been written, or until the bound passes.
bool flush_queued_frames(std::chrono::milliseconds bound);

}  // namespace vyx::remote
