#pragma once

#include "connection.h"

namespace vyx::remote {

// The protocol's connection: 84-byte headers beginning "dBuG", the body length at offset 16,
// bodies decoded through the host converter, and the heartbeat: an idle connection sends a
// bare header every interval; one on which nothing moved either way for more than three
// intervals is closed.
class KQConnection : public Connection {
public:
    KQConnection(boost::asio::io_context& io, Handler& handler);
    ~KQConnection() override;

    void send1(const void* data, std::size_t length);
    void send2(const void* a, std::size_t a_length, const void* b, std::size_t b_length);
    void send3(const void* a, std::size_t a_length, const void* b, std::size_t b_length, const void* c,
               std::size_t c_length);
    void close() override;
    void heartbeat_stop();
    // One bare 84-byte header.
    void heartbeat_packet_send();

protected:
    std::size_t header_size() const override { return kHeaderSize; }
    int64_t body_length(const uint8_t* header) const override { return read_i32(header + kOffBodyLength); }
    bool check_header(const uint8_t* header) const override { return header_magic_ok(header); }
    bool decode_body(ByteBuffer& frame) override;
    bool needs_decoding(const uint8_t* frame, std::size_t length) const override {
        return length > kHeaderSize && read_u32(frame + kOffBodyKind) != 0;
    }
    bool on_start() override;
    void on_read_success() override { last_receive_ = Clock::now(); }
    void on_write_success() override { last_send_.store(Clock::now().time_since_epoch().count()); }
    void on_read_failed(const boost::system::error_code& ec) override;
    void on_write_failed(const boost::system::error_code& ec) override;
    virtual void on_heartbeat_timeout() { close(); }
    virtual bool heartbeat_forced() const { return false; }
    // Interval of the heartbeat in seconds; 0 starts none. Set before start.
    void set_heartbeat_interval(int seconds) { interval_seconds_ = seconds; }
    // Cancels both heartbeat timers; on the strand.
    void cancel_timers();

    // One tick of the heartbeat: closes a connection on which nothing moved either way for
    // more than three intervals; with may_send, sends a bare header once an interval has
    // passed since the last send.
    void heartbeat_check(bool may_send);
    Clock::time_point last_receive_{};
    std::atomic<Clock::rep> last_send_{0};

private:
    void arm(boost::asio::steady_timer& timer, bool may_send);

    int interval_seconds_;
    boost::asio::steady_timer timer_a_;
    boost::asio::steady_timer timer_b_;
};

// Heartbeat interval in seconds: 60, or the test override in VYX_REMOTE_HEARTBEAT_SECONDS.
int heartbeat_interval_seconds();

}  // namespace vyx::remote
