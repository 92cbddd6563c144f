#include "connection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <thread>

namespace vyx::remote {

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

std::atomic<int64_t> g_unsent_blocks{0};

// A received frame at least this large is handed over whole instead of copied, and the
// receive buffer starts afresh; a receive buffer of at least 1 MiB is given back after its frame.
constexpr std::size_t kLargeBuffer = 1u << 20;

}  // namespace

const boost::system::error_category& kqnet_category() {
    static const KqnetCategory category;
    return category;
}

int64_t unsent_blocks() { return g_unsent_blocks.load(); }

bool flush_queued_frames(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (g_unsent_blocks.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- Connection: setup and reading ----------------------------------------------------------

Connection::Connection(boost::asio::io_context& io, Handler& handler)
    : handler_(handler),
      io_(io),
      socket_(io),
      strand_(boost::asio::make_strand(io)),
      receive_(kReceiveBufferBytes),
      frame_timer_(io),
      deferred_timer_(io),
      close_timer_(io) {}

Connection::~Connection() {
    std::lock_guard lock(write_mutex_);
    g_unsent_blocks.fetch_sub(static_cast<int64_t>(write_queue_.size()) + (deferred_.empty() ? 0 : 1));
}

int64_t Connection::body_length(const uint8_t* header) const { return read_i32(header); }

void Connection::cache_endpoint() {
    std::lock_guard lock(write_mutex_);
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    if (!ec) cached_endpoint_ = endpoint;
}

std::string Connection::remote_address() const {
    std::lock_guard lock(write_mutex_);
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    return (ec ? cached_endpoint_ : endpoint).address().to_string();
}

uint16_t Connection::remote_port() const {
    std::lock_guard lock(write_mutex_);
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    return (ec ? cached_endpoint_ : endpoint).port();
}

void Connection::start(std::string already_read) {
    auto self = shared_from_this();
    boost::asio::post(strand_, [self, early = std::move(already_read)] {
        self->cache_endpoint();
        if (!self->on_start()) return;
        self->arm_frame_watch();
        {
            std::lock_guard lock(self->read_mutex_);
            self->held_ = 0;
            self->reading_ = true;
            if (!early.empty()) {
                try {
                    self->receive_.reserve(early.size());
                } catch (const std::bad_alloc&) {
                    return self->refuse(kInvalidPacket);
                }
                std::memcpy(self->receive_.data(), early.data(), early.size());
                if (!self->take_bytes(early.size())) return;  // reading has ended
            }
        }
        self->wait_readable();
    });
}

void Connection::start_stream() {
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] {
        self->cache_endpoint();
        if (!self->on_start()) return;
        self->arm_frame_watch();
        self->stream_ = ByteBuffer(kStreamBufferBytes);
        self->stream_.resize(kStreamBufferBytes);
        std::memset(self->stream_.data(), 0, kStreamBufferBytes);
        self->stream_begin_ = self->stream_end_ = 0;
        self->read_some();
    });
}

// Ticks at half the limit while the connection is open; a frame that stays incomplete without
// any byte arriving for the whole limit ends the connection.
void Connection::arm_frame_watch() {
    if (frame_time_limit_.count() <= 0) return;
    frame_timer_.expires_after(std::max(frame_time_limit_ / 2, std::chrono::milliseconds(20)));
    auto self = shared_from_this();
    frame_timer_.async_wait(boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted || self->closed()) return;
        if (self->in_frame_ && Clock::now() - self->last_progress_ >= self->frame_time_limit_) {
            self->on_frame_stalled();
            return;
        }
        self->arm_frame_watch();
    }));
}

// Waits (on the strand) until the socket has bytes to read. The bytes are read by on_readable
// itself, under the read mutex, so that a thread peeking at the socket (peek_next_frame) knows
// whether the bytes it sees begin a frame.
void Connection::wait_readable() {
    auto self = shared_from_this();
    socket_.async_wait(tcp::socket::wait_read,
                       boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec) {
                           self->on_readable(ec);
                       }));
}

void Connection::on_readable(const boost::system::error_code& ec) {
    if (ec || closed()) {
        // A closed connection dispatches nothing more, even bytes that were already read.
        frame_timer_.cancel();
        on_read_failed(ec ? ec : boost::asio::error::operation_aborted);
        return;
    }
    boost::system::error_code failed;
    {
        std::lock_guard lock(read_mutex_);
        for (;;) {
            const std::size_t room = receive_.capacity() - held_;
            const ssize_t n = ::recv(socket_.native_handle(), receive_.data() + held_, room, MSG_DONTWAIT);
            if (n > 0) {
                in_frame_ = true;
                last_progress_ = Clock::now();
                if (!take_bytes(static_cast<std::size_t>(n))) return;  // reading has ended
                // Fewer bytes than there was room for: the socket is drained. Bytes arriving
                // from now on wake the next wait.
                if (static_cast<std::size_t>(n) < room) break;
                continue;
            }
            if (n == 0) {
                failed = boost::asio::error::eof;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                failed = boost::system::error_code(errno, boost::system::system_category());
            }
            break;
        }
    }
    if (failed) {
        frame_timer_.cancel();
        on_read_failed(failed);
        return;
    }
    wait_readable();
}

// Bytes just read at the end of what is held. Every complete frame held goes to the handler, in
// order; the buffer is then readied for the rest. False when reading has ended (a frame was
// refused, or the connection was closed meanwhile).
bool Connection::take_bytes(std::size_t bytes) {
    on_read_success();
    try {
        held_ += bytes;
        const std::size_t head = header_size();
        std::size_t start = 0;
        std::size_t need = head;
        while (held_ - start >= head) {
            uint8_t* frame = receive_.data() + start;
            if (!check_header(frame)) return refuse(kInvalidHead), false;
            const int64_t length = body_length(frame);
            if (length > 0 && static_cast<uint64_t>(length) > kMaxBodyBytes) return refuse(kInvalidPacket), false;
            const std::size_t total = head + static_cast<std::size_t>(std::max<int64_t>(length, 0));
            if (held_ - start < total) {
                need = total;
                break;
            }
            if (length > 0 && !check_packet(frame, total)) return refuse(kInvalidPacket), false;
            const bool whole_buffer = start == 0 && held_ == total;
            deliver_frame(start, total, whole_buffer);
            if (closed()) return on_read_failed(boost::asio::error::operation_aborted), false;
            start += total;
            need = head;
            if (!receive_.has_storage()) break;  // handed over whole: nothing else was held
        }
        if (!receive_.has_storage()) {
            receive_ = ByteBuffer(kReceiveBufferBytes);
            held_ = start = 0;
        }
        // Keep what is not yet a whole frame at the front.
        const std::size_t rest = held_ - start;
        if (start > 0 && rest > 0) std::memmove(receive_.data(), receive_.data() + start, rest);
        held_ = rest;
        if (rest > 0 && rest >= head) {
            const int64_t length = body_length(receive_.data());
            need = head + static_cast<std::size_t>(std::max<int64_t>(length, 0));
        }
        in_frame_ = rest > 0;
        if (rest == 0 && receive_.capacity() >= kLargeBuffer) {
            receive_ = ByteBuffer(kReceiveBufferBytes);  // a large buffer is not kept for small frames
        } else if (receive_.capacity() < need) {
            // A frame larger than the buffer: exactly its size, so that the frame fills it.
            receive_.reallocate(need);
        }
        return true;
    } catch (const std::exception&) {
        // Out of memory or a decoding failure must not end the network thread: the frame is
        // refused like a malformed one.
        refuse(kInvalidPacket);
        return false;
    }
}

std::size_t Connection::peek_next_frame(ByteBuffer& out, std::size_t largest) {
    std::unique_lock read_lock(read_mutex_, std::try_to_lock);
    // Bytes of a frame already held: what the socket holds next is the rest of that frame.
    if (!read_lock || held_ != 0 || !reading_) return 0;
    std::unique_lock write_lock(write_mutex_, std::try_to_lock);  // the socket stays open meanwhile
    if (!write_lock || closed() || !socket_.is_open()) return 0;
    const std::size_t head = header_size();
    if (largest < head) return 0;
    out.reserve(largest);
    const ssize_t n = ::recv(socket_.native_handle(), out.data(), largest, MSG_PEEK | MSG_DONTWAIT);
    if (n < static_cast<ssize_t>(head) || !check_header(out.data())) return 0;
    const int64_t length = body_length(out.data());
    if (length < 0 || static_cast<uint64_t>(length) > largest - head) return 0;
    const std::size_t total = head + static_cast<std::size_t>(length);
    if (static_cast<std::size_t>(n) < total) return 0;  // not all there yet
    out.resize(total);
    return total;
}

// A frame at `start` of the receive buffer. A plain body goes to the handler where it lies (the
// handler may take the buffer when the frame is all it holds); an encoded body is decoded in a
// buffer of its own.
void Connection::deliver_frame(std::size_t start, std::size_t length, bool whole_buffer) {
    uint8_t* frame = receive_.data() + start;
    if (needs_decoding(frame, length)) {
        ByteBuffer own(frame, length);
        if (decode_body(own)) handler_.on_packet(FrameRef{own.data(), own.size(), &own}, *this);
        return;
    }
    if (whole_buffer) receive_.resize(length);
    handler_.on_packet(FrameRef{frame, length, whole_buffer ? &receive_ : nullptr}, *this);
}

void Connection::read_some() {
    auto self = shared_from_this();
    socket_.async_read_some(
        boost::asio::buffer(stream_.data() + stream_end_, stream_.size() - stream_end_),
        boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec,
                                                   std::size_t bytes) { self->on_read_some(ec, bytes); }));
}

void Connection::on_read_some(const boost::system::error_code& ec, std::size_t bytes) {
    if (ec || closed()) {
        frame_timer_.cancel();
        on_read_failed(ec ? ec : boost::asio::error::operation_aborted);
        return;
    }
    on_read_success();
    last_progress_ = Clock::now();
    try {
        stream_end_ += bytes;
        const std::size_t head = header_size();
        std::size_t need = head;
        while (stream_end_ - stream_begin_ >= need) {
            uint8_t* p = stream_.data() + stream_begin_;
            if (!check_header(p)) return refuse(kInvalidHead);
            const int64_t length = body_length(p);
            if (length < 1) {
                handler_.on_packet(FrameRef{p, head, nullptr}, *this);
                stream_begin_ += head;
                need = head;
            } else {
                if (static_cast<uint64_t>(length) > kMaxBodyBytes) return refuse(kInvalidPacket);
                const std::size_t total = head + static_cast<std::size_t>(length);
                if (stream_end_ - stream_begin_ < total) {
                    need = total;
                    break;
                }
                if (!check_packet(p, total)) return refuse(kInvalidPacket);
                handler_.on_raw_packet(FrameRef{p, total, nullptr}, *this);
                stream_begin_ += total;
                need = head;
            }
            if (closed()) return on_read_failed(boost::asio::error::operation_aborted);
        }
        const std::size_t unread = stream_end_ - stream_begin_;
        in_frame_ = unread > 0;
        if (unread == 0) stream_begin_ = stream_end_ = 0;
        const std::size_t missing = need > unread ? need - unread : 0;
        if (stream_.size() - stream_end_ < missing) {
            // Move the unread bytes to the front; grow to a multiple of 4096 when still short.
            std::memmove(stream_.data(), stream_.data() + stream_begin_, unread);
            std::memset(stream_.data() + unread, 0, stream_.size() - unread);
            stream_begin_ = 0;
            stream_end_ = unread;
            if (stream_.size() < unread + missing) {
                const std::size_t grown = (unread + missing + 4096) & ~static_cast<std::size_t>(4095);
                stream_.reallocate(grown);
                stream_.resize(grown);
                std::memset(stream_.data() + unread, 0, grown - unread);
            }
        }
        read_some();
    } catch (const std::exception&) {
        refuse(kInvalidPacket);
    }
}

void Connection::refuse(int code) {
    frame_timer_.cancel();
    handler_.on_read_error(boost::system::error_code(code, kqnet_category()), *this);
}

void Connection::on_read_failed(const boost::system::error_code& ec) {
    if (closed()) return;
    handler_.on_read_error(ec, *this);
}

void Connection::on_write_failed(const boost::system::error_code& ec) {
    shutdown_socket();
    if (closed()) return;
    handler_.on_write_error(ec, *this);
}

// ---- Connection: writing --------------------------------------------------------------------

void Connection::send_parts(std::initializer_list<std::string_view> list) {
    std::size_t written = 0;
    {
        std::lock_guard lock(write_mutex_);
        if (closed()) return;  // nothing more is written on a closed connection
        // Deferred blocks go first.
        std::string_view parts[9];
        std::size_t count = 0, total = 0;
        if (!deferred_.empty()) parts[count++] = deferred_;
        for (auto p : list)
            if (count < 9) parts[count++] = p;
        for (std::size_t i = 0; i < count; ++i) total += parts[i].size();
        if (write_queue_.empty() && !write_scheduled_ && write_directly(parts, count, total, written)) {
            if (written > 0) on_write_success();
            if (written == total) {
                if (!deferred_.empty()) {
                    deferred_.clear();
                    g_unsent_blocks.fetch_sub(1);
                }
            } else {
                // The socket took part of the block: the rest goes out from the strand.
                std::string rest;
                rest.reserve(total - written);
                std::size_t skip = written;
                for (std::size_t i = 0; i < count; ++i) {
                    if (skip >= parts[i].size()) {
                        skip -= parts[i].size();
                        continue;
                    }
                    rest.append(parts[i].substr(skip));
                    skip = 0;
                }
                if (!deferred_.empty()) {
                    deferred_.clear();
                    g_unsent_blocks.fetch_sub(1);
                }
                queued_bytes_ += rest.size();
                write_queue_.push_back(std::move(rest));
                g_unsent_blocks.fetch_add(1);
                schedule_write();
            }
        } else {
            std::string block;
            block.reserve(total);
            for (std::size_t i = 0; i < count; ++i) block.append(parts[i]);
            if (!deferred_.empty()) {
                deferred_.clear();
                g_unsent_blocks.fetch_sub(1);
            }
            queued_bytes_ += block.size();
            write_queue_.push_back(std::move(block));
            g_unsent_blocks.fetch_add(1);
            schedule_write();
            return;
        }
    }
    if (written > 0) handler_.on_written(written, *this);
}

void Connection::send_deferred(std::string_view block) {
    std::lock_guard lock(write_mutex_);
    if (closed()) return;
    if (deferred_.empty()) g_unsent_blocks.fetch_add(1);
    deferred_.append(block);
    if (deferred_flush_armed_.load()) return;
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] { self->arm_deferred_flush(); });
}

void Connection::hold_for_write(std::string_view block) {
    std::lock_guard lock(write_mutex_);
    if (closed()) return;
    if (deferred_.empty()) g_unsent_blocks.fetch_add(1);
    deferred_.append(block);
}

void Connection::arm_deferred_flush() {
    // Without the write mutex: a reply is handed on without waiting for a thread that is
    // writing its next request.
    if (deferred_flush_armed_.exchange(true)) return;
    auto self = shared_from_this();
    deferred_timer_.expires_after(std::chrono::milliseconds(1));
    deferred_timer_.async_wait(
        boost::asio::bind_executor(strand_, [self](const boost::system::error_code&) { self->flush_deferred(); }));
}

// On the strand: deferred blocks that nothing took along go out on their own.
void Connection::flush_deferred() {
    std::lock_guard lock(write_mutex_);
    deferred_flush_armed_.store(false);
    if (deferred_.empty()) return;
    if (closed()) {
        deferred_.clear();
        g_unsent_blocks.fetch_sub(1);
        return;
    }
    queued_bytes_ += deferred_.size();
    write_queue_.push_back(std::move(deferred_));
    deferred_.clear();  // the queued block now counts as the unsent one
    schedule_write();
}

// Writes what the socket takes at once, without waiting. False when the socket cannot be
// written to now (not open, or an error, which the strand's write will then report).
bool Connection::write_directly(const std::string_view* parts, std::size_t count, std::size_t total,
                                std::size_t& written) {
    written = 0;
    if (!socket_.is_open()) return false;
    const int fd = socket_.native_handle();
    iovec iov[9];
    int n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].empty()) continue;
        iov[n].iov_base = const_cast<char*>(parts[i].data());
        iov[n].iov_len = parts[i].size();
        ++n;
    }
    if (total == 0) return true;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(n);
    for (;;) {
        const ssize_t r = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r >= 0) {
            written = static_cast<std::size_t>(r);
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing taken now: queue it all
    }
}

// Under the write mutex.
void Connection::schedule_write() {
    if (write_scheduled_) return;
    write_scheduled_ = true;
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] { self->write_pending(); });
}

void Connection::write_pending() {
    std::lock_guard lock(write_mutex_);
    if (closed()) {
        discard_queue();
        return;
    }
    if (write_queue_.empty()) {
        write_scheduled_ = false;
        return;
    }
    std::vector<boost::asio::const_buffer> buffers;
    buffers.reserve(write_queue_.size());
    in_flight_ = static_cast<int>(write_queue_.size());
    for (const auto& item : write_queue_) buffers.emplace_back(item.data(), item.size());
    auto self = shared_from_this();
    boost::asio::async_write(
        socket_, buffers,
        boost::asio::bind_executor(strand_, [self](const boost::system::error_code& ec,
                                                   std::size_t bytes) { self->on_write(ec, bytes); }));
}

void Connection::on_write(const boost::system::error_code& ec, std::size_t bytes) {
    if (ec) {
        {
            std::lock_guard lock(write_mutex_);
            discard_queue();  // nothing more is written
        }
        on_write_failed(ec);
        return;
    }
    on_write_success();
    {
        std::lock_guard lock(write_mutex_);
        for (int i = 0; i < in_flight_ && !write_queue_.empty(); ++i) {
            queued_bytes_ -= write_queue_.front().size();
            write_queue_.pop_front();
            g_unsent_blocks.fetch_sub(1);
        }
        in_flight_ = 0;
        write_scheduled_ = false;
        if (!write_queue_.empty()) {
            write_scheduled_ = true;
            write_pending();
        } else if (close_when_written_ && deferred_.empty()) {
            close();
        }
    }
    handler_.on_written(bytes, *this);
}

// Under the write mutex, on the strand: the queued blocks will never be written.
void Connection::discard_queue() {
    g_unsent_blocks.fetch_sub(static_cast<int64_t>(write_queue_.size()) + (deferred_.empty() ? 0 : 1));
    deferred_.clear();
    write_queue_.clear();
    queued_bytes_ = 0;
    in_flight_ = 0;
    write_scheduled_ = false;
}

int Connection::writes_in_flight() const {
    std::lock_guard lock(write_mutex_);
    return in_flight_;
}

std::size_t Connection::queued_items() const {
    std::lock_guard lock(write_mutex_);
    return write_queue_.size();
}

std::size_t Connection::queued_bytes() const {
    std::lock_guard lock(write_mutex_);
    return queued_bytes_;
}

void Connection::shutdown_socket() {
    std::lock_guard lock(write_mutex_);
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

void Connection::close_when_written(std::chrono::milliseconds bound) {
    auto self = shared_from_this();
    boost::asio::post(strand_, [self, bound] {
        if (self->closed()) return;
        self->flush_deferred();  // deferred blocks join the queue now
        {
            std::lock_guard lock(self->write_mutex_);
            if (self->write_queue_.empty() && !self->write_scheduled_) return self->close();
            self->close_when_written_ = true;  // the write that empties the queue closes
        }
        self->close_timer_.expires_after(bound);
        self->close_timer_.async_wait(boost::asio::bind_executor(
            self->strand_, [self](const boost::system::error_code& ec) {
                if (ec != boost::asio::error::operation_aborted && !self->closed()) self->close();
            }));
    });
}

void Connection::close() {
    closed_.store(true);
    auto self = shared_from_this();
    boost::asio::post(strand_, [self] {
        self->frame_timer_.cancel();
        self->close_timer_.cancel();
        std::lock_guard lock(self->write_mutex_);
        boost::system::error_code ignored;
        if (self->socket_.is_open()) {
            self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
            self->socket_.close(ignored);
        }
        // A write still running ends with an error and discards the queue itself.
        if (self->in_flight_ == 0) self->discard_queue();
    });
}

}  // namespace vyx::remote
