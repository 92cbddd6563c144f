/*
 * Sends frames of one to three parts, decodes received bodies and runs the heartbeat. on_start
 * stamps both directions and arms two timers, whose handlers rearm them on the strand and call
 * heartbeat_check. That check measures the stamps, which the read and write hooks refresh, against
 * the interval, then reports a timeout, sends a bare header or does nothing.
 */
#include "kq_connection.h"

#include <cstdlib>

#include "body_codec.h"

namespace vyx::remote {

// The variable is read once, at the first call. Text that is no number gives 0 from atoi and so
// 60, as does 3601; 3600 is kept.
int heartbeat_interval_seconds() {
    static const int seconds = [] {
        const char* text = std::getenv("VYX_REMOTE_HEARTBEAT_SECONDS");
        if (!text) return 60;
        const int v = std::atoi(text);
        return v > 0 && v <= 3600 ? v : 60;
    }();
    return seconds;
}

KQConnection::KQConnection(boost::asio::io_context& io, Handler& handler)
    : Connection(io, handler),
      interval_seconds_(heartbeat_interval_seconds()),
      timer_a_(io),
      timer_b_(io) {}

KQConnection::~KQConnection() = default;

void KQConnection::send1(const void* data, std::size_t length) {
    send_parts({std::string_view(static_cast<const char*>(data), length)});
}

void KQConnection::send2(const void* a, std::size_t a_length, const void* b, std::size_t b_length) {
    send_parts({std::string_view(static_cast<const char*>(a), a_length),
                std::string_view(static_cast<const char*>(b), b_length)});
}

void KQConnection::send3(const void* a, std::size_t a_length, const void* b, std::size_t b_length,
                         const void* c, std::size_t c_length) {
    send_parts({std::string_view(static_cast<const char*>(a), a_length),
                std::string_view(static_cast<const char*>(b), b_length),
                std::string_view(static_cast<const char*>(c), c_length)});
}

void KQConnection::heartbeat_packet_send() {
    ByteArray frame(128);
    const std::size_t n = bare_header_build(frame);
    send1(frame.data, n);
}

bool KQConnection::decode_body(ByteBuffer& frame) {
    if (read_i32(frame.data() + kOffBodyLength) > 0) decode_received_body(frame);
    return true;
}

bool KQConnection::on_start() {
    if (interval_seconds_ <= 0) return true;
    // Stamped before the timers start: from the zero default, the first tick could see more than
    // three intervals of silence.
    last_receive_ = Clock::now();
    last_send_.store(last_receive_.time_since_epoch().count());
    arm(timer_a_, false);
    arm(timer_b_, true);
    return true;
}

void KQConnection::arm(boost::asio::steady_timer& timer, bool may_send) {
    timer.expires_after(std::chrono::seconds(interval_seconds_));
    // Keeps the connection, and with it the timer the handler refers to, alive while the wait is
    // pending.
    auto self = std::static_pointer_cast<KQConnection>(shared_from_this());
    timer.async_wait(boost::asio::bind_executor(
        strand(), [self, &timer, may_send](const boost::system::error_code& ec) {
            // A tick already queued when its timer is cancelled arrives without operation_aborted,
            // so closed() is tested too.
            if (ec == boost::asio::error::operation_aborted || self->closed()) return;
            self->arm(timer, may_send);
            self->heartbeat_check(may_send);
        }));
}

void KQConnection::heartbeat_check(bool may_send) {
    if (writes_in_flight() != 0) return;
    const auto now = Clock::now();
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(interval_seconds_));
    const auto since_receive = now - last_receive_;
    const auto since_send = now - Clock::time_point(Clock::duration(last_send_.load()));
    // At 60 seconds, 200 since the last receive but 100 since the last send is no timeout, unless
    // heartbeat_forced() lets the receive side decide alone.
    if (since_receive > 3 * interval && (heartbeat_forced() || since_send > 3 * interval)) {
        on_heartbeat_timeout();
        return;
    }
    // Ticks come one interval apart, and the last send is stamped when its write completes,
    // just after the tick that made it: a tick a twentieth of an interval early still sends.
    if (may_send && since_send + interval / 20 >= interval) heartbeat_packet_send();
}

void KQConnection::cancel_timers() {
    timer_a_.cancel();
    timer_b_.cancel();
}

// The cancel is posted because ticks rearm the same timers on the strand. A shared pointer must
// own the connection, so neither this nor close() can run from the destructor.
void KQConnection::heartbeat_stop() {
    auto self = std::static_pointer_cast<KQConnection>(shared_from_this());
    boost::asio::post(strand(), [self] { self->cancel_timers(); });
}

void KQConnection::close() {
    heartbeat_stop();
    Connection::close();
}

// Cancels without posting, so it must be called on the strand.
void KQConnection::on_read_failed(const boost::system::error_code& ec) {
    cancel_timers();
    Connection::on_read_failed(ec);
}

void KQConnection::on_write_failed(const boost::system::error_code& ec) {
    cancel_timers();
    Connection::on_write_failed(ec);
}

}  // namespace vyx::remote
