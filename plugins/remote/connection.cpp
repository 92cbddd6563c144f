#include "connection.h"

#include <cstdlib>

#include "body_codec.h"

namespace client_plugin {

namespace {

class KqnetCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "kqnet"; }
    std::string message(int value) const override {
        switch (value) {
        case kInvalidHead: return "invalid head.";
        case kInvalidPacket: return "invalid packet";
        default: return "error.";
        }
    }
};

}  // namespace

const boost::system::error_category& kqnet_category() {
    static const KqnetCategory category;
    return category;
}

int heartbeat_interval_seconds() {
    static const int seconds = [] {
        const char* text = std::getenv("VYX_REMOTE_HEARTBEAT_SECONDS");
        if (!text) return 60;
        const int v = std::atoi(text);
        return v > 0 && v <= 3600 ? v : 60;
    }();
    return seconds;
}

// ---- Connection -----------------------------------------------------------------------------

Connection::Connection(boost::asio::io_context& io, Handler& handler)
    : handler_(handler), io_(io), socket_(io), strand_(boost::asio::make_strand(io)) {
    receive_.reserve(32768);
}

Connection::~Connection() = default;

void Connection::start() {
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] {
        self->on_start();
        self->reading_body_ = false;
        self->receive_.resize(kHeaderSize);
        self->read_next(0, kHeaderSize);
    });
}

void Connection::read_next(std::size_t offset, std::size_t count) {
    auto self = shared_from_this();
    boost::asio::async_read(
        socket_, boost::asio::buffer(receive_.data() + offset, count),
        boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec,
                                                   std::size_t bytes) { self->on_read(ec, bytes); }));
}

void Connection::on_read(const boost::system::error_code& ec, std::size_t) {
    if (ec || closed()) {
        // A closed connection dispatches nothing more, even bytes that were already read.
        on_read_failed(ec ? ec : boost::asio::error::operation_aborted);
        return;
    }
    on_read_success();
    try {
        if (!reading_body_) {
            if (!check_header(receive_.data())) return refuse(kInvalidHead);
            const int32_t length = read_i32(&receive_[kOffBodyLength]);
            if (length < 1) {
                decode_body(receive_);
                handler_.on_packet(receive_, *this);
                receive_.resize(kHeaderSize);
                return read_next(0, kHeaderSize);
            }
            if (static_cast<std::size_t>(length) > kMaxBodyBytes) return refuse(kInvalidPacket);
            reading_body_ = true;
            receive_.resize(kHeaderSize + static_cast<std::size_t>(length));
            // Keep a large buffer only while large frames keep coming.
            if (receive_.capacity() >= (1u << 20) && receive_.capacity() >= 2 * receive_.size())
                receive_.shrink_to_fit();
            return read_next(kHeaderSize, static_cast<std::size_t>(length));
        }
        reading_body_ = false;
        decode_body(receive_);
        handler_.on_packet(receive_, *this);
        receive_.resize(kHeaderSize);
        read_next(0, kHeaderSize);
    } catch (const std::exception&) {
        // Out of memory or a decoding failure must not end the network thread: the frame is
        // refused like a malformed one.
        refuse(kInvalidPacket);
    }
}

void Connection::refuse(int code) {
    handler_.on_read_error(boost::system::error_code(code, kqnet_category()), *this);
}

void Connection::decode_body(std::vector<uint8_t>&) {}

void Connection::on_read_failed(const boost::system::error_code& ec) {
    if (closed()) return;
    handler_.on_read_error(ec, *this);
}

void Connection::on_write_failed(const boost::system::error_code& ec) {
    shutdown_socket();
    if (closed()) return;
    handler_.on_write_error(ec, *this);
}

void Connection::send(std::string block) {
    auto item = std::make_shared<std::string>(std::move(block));
    std::lock_guard lock(write_mutex_);
    write_queue_.push_back(std::move(item));
    if (write_scheduled_) return;
    write_scheduled_ = true;
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] { self->write_pending(); });
}

void Connection::write_pending() {
    std::vector<boost::asio::const_buffer> buffers;
    {
        std::lock_guard lock(write_mutex_);
        if (write_queue_.empty()) {
            write_scheduled_ = false;
            return;
        }
        in_flight_ = static_cast<int>(write_queue_.size());
        for (const auto& item : write_queue_) buffers.emplace_back(item->data(), item->size());
    }
    auto self = shared_from_this();
    boost::asio::async_write(
        socket_, buffers,
        boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec,
                                                   std::size_t bytes) { self->on_write(ec, bytes); }));
}

void Connection::on_write(const boost::system::error_code& ec, std::size_t bytes) {
    if (ec) {
        std::lock_guard lock(write_mutex_);
        in_flight_ = 0;  // nothing more is written; the queue is left as it is
        on_write_failed(ec);
        return;
    }
    on_write_success();
    {
        std::lock_guard lock(write_mutex_);
        for (int i = 0; i < in_flight_ && !write_queue_.empty(); ++i) write_queue_.pop_front();
        in_flight_ = 0;
    }
    write_pending();
    handler_.on_written(bytes, *this);
}

int Connection::writes_in_flight() const {
    std::lock_guard lock(write_mutex_);
    return in_flight_;
}

void Connection::shutdown_socket() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

void Connection::close() {
    closed_.store(true);
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] {
        boost::system::error_code ignored;
        if (self->socket_.is_open()) {
            self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
            self->socket_.close(ignored);
        }
    });
}

// ---- KQConnection ---------------------------------------------------------------------------

KQConnection::KQConnection(boost::asio::io_context& io, Handler& handler)
    : Connection(io, handler),
      interval_seconds_(heartbeat_interval_seconds()),
      timer_a_(io),
      timer_b_(io) {}

KQConnection::~KQConnection() = default;

void KQConnection::send1(const void* data, std::size_t length) {
    send(std::string(static_cast<const char*>(data), length));
}

void KQConnection::decode_body(std::vector<uint8_t>& frame) {
    if (read_i32(&frame[kOffBodyLength]) > 0) decode_received_body(frame);
}

void KQConnection::on_start() {
    if (interval_seconds_ <= 0) return;
    last_receive_ = last_send_ = Clock::now();
    arm(timer_a_, false);
    arm(timer_b_, true);
}

void KQConnection::arm(boost::asio::steady_timer& timer, bool may_send) {
    timer.expires_after(std::chrono::seconds(interval_seconds_));
    auto self = std::static_pointer_cast<KQConnection>(shared_from_this());
    timer.async_wait(boost::asio::bind_executor(
        strand(), [self, &timer, may_send](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted || self->closed()) return;
            self->arm(timer, may_send);
            self->heartbeat_check(may_send);
        }));
}

void KQConnection::heartbeat_check(bool may_send) {
    if (writes_in_flight() != 0) return;
    const auto now = Clock::now();
    const auto r = std::chrono::duration_cast<std::chrono::seconds>(now - last_receive_).count();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - last_send_).count();
    const long long limit = 3LL * interval_seconds_;
    if (r > limit && s > limit) {
        close();
        return;
    }
    if (may_send && s >= interval_seconds_) {
        const Header h = bare_header();
        send1(h.data(), h.size());
    }
}

void KQConnection::heartbeat_stop() {
    auto self = shared_from_this();
    boost::asio::post(strand(), [self] {
        auto* kq = static_cast<KQConnection*>(self.get());
        kq->timer_a_.cancel();
        kq->timer_b_.cancel();
    });
}

void KQConnection::close() {
    heartbeat_stop();
    Connection::close();
}

void KQConnection::on_read_failed(const boost::system::error_code& ec) {
    cancel_timers();
    Connection::on_read_failed(ec);
}

void KQConnection::on_write_failed(const boost::system::error_code& ec) {
    cancel_timers();
    Connection::on_write_failed(ec);
}

}  // namespace client_plugin
