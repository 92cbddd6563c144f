#include "client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <istream>

#include "protocol_frame.h"
#include "records.h"

namespace client_plugin {

namespace {

// A CONNECT line carries the host text as configured; text that could end the line or add
// header fields is not sent.
bool fit_for_request_line(const std::string& host) {
    if (host.empty()) return false;
    return std::none_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

bool tunnel_accepted(const std::string& line) {
    if (line.size() < 12) return false;
    std::string head = line.substr(0, 12);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head == "HTTP/1.1 200" || head == "HTTP/1.0 200";
}

// Largest proxy reply header the connector reads.
constexpr std::size_t kMaxProxyReply = 16384;

// A received frame at least this large becomes the reply's payload without a copy.
constexpr std::size_t kHandOverBytes = 64 * 1024;

}  // namespace

Client::Client(boost::asio::io_context& io, Handler& handler, ConnectionSettings settings)
    : KQConnection(io, handler), settings_(std::move(settings)), resolver_(io), connect_timer_(io) {
    if (settings_.time_limit.count() > 0) set_frame_time_limit(settings_.time_limit);
}

Client::~Client() = default;

// ---- connector ------------------------------------------------------------------------------

void Client::connect(std::shared_ptr<ResultPromise> promise) {
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    boost::asio::post(strand(), [self, promise] {
        if (self->settings_.time_limit.count() > 0) {
            self->connect_timer_.expires_after(self->settings_.time_limit);
            self->connect_timer_.async_wait(boost::asio::bind_executor(
                self->strand(), [self](const boost::system::error_code& ec) {
                    if (ec == boost::asio::error::operation_aborted || self->connect_decided_) return;
                    // Whatever step is pending ends with an error and reports the time-out.
                    self->connect_timed_out_ = true;
                    self->resolver_.cancel();
                    std::lock_guard lock(self->socket_mutex());
                    boost::system::error_code ignored;
                    self->socket().close(ignored);
                }));
        }
        const bool via_proxy = !self->settings_.proxy_address.empty();
        const std::string& host = via_proxy ? self->settings_.proxy_address : self->settings_.host;
        const auto port = static_cast<uint16_t>(via_proxy ? self->settings_.proxy_port : self->settings_.port);
        if (via_proxy && !fit_for_request_line(self->settings_.host))
            return self->on_connect_failed(kTunnelRefused, "host unfit for a tunnel", promise);
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address(host, ec);
        if (!ec) return self->connect_to(tcp::endpoint(address, port), via_proxy, promise);
        self->resolver_.async_resolve(
            host, "", tcp::resolver::address_configured,
            boost::asio::bind_executor(
                self->strand(), [self, promise, via_proxy, port](const boost::system::error_code& ec,
                                                                 tcp::resolver::results_type results) {
                    if (ec || self->connect_timed_out_) return self->on_connect_failed(ec, promise);
                    if (results.empty()) return self->on_connect_failed(1, "no address", promise);
                    tcp::endpoint endpoint = results.begin()->endpoint();
                    endpoint.port(port);
                    self->connect_to(endpoint, via_proxy, promise);
                }));
    });
}

void Client::connect_to(const tcp::endpoint& endpoint, bool via_proxy, std::shared_ptr<ResultPromise> promise) {
    boost::system::error_code ec;
    {
        std::lock_guard lock(socket_mutex());
        if (socket().is_open()) socket().close(ec);
        socket().open(endpoint.protocol(), ec);
    }
    if (ec) return on_connect_failed(ec, promise);
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    socket().async_connect(endpoint, boost::asio::bind_executor(
                                         strand(), [self, via_proxy, promise](const boost::system::error_code& ec) {
                                             self->on_connect(ec, via_proxy, promise);
                                         }));
}

void Client::on_connect(const boost::system::error_code& ec, bool via_proxy, std::shared_ptr<ResultPromise> promise) {
    if (ec || connect_timed_out_) return on_connect_failed(ec, promise);
    boost::system::error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);
    if (!via_proxy) return on_connected(promise);
    const std::string target = settings_.host + ":" + std::to_string(settings_.port);
    proxy_request_ = "CONNECT " + target +
                     " HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                     "Host: " + target + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    proxy_reply_ = std::make_unique<boost::asio::streambuf>(kMaxProxyReply);
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    boost::asio::async_write(
        socket(), boost::asio::buffer(proxy_request_),
        boost::asio::bind_executor(strand(), [self, promise](const boost::system::error_code& ec, std::size_t) {
            if (ec || self->connect_timed_out_) return self->on_connect_failed(ec, promise);
            // The whole reply header is read, so that no part of it reaches the frame reader.
            boost::asio::async_read_until(
                self->socket(), *self->proxy_reply_, "\r\n\r\n",
                boost::asio::bind_executor(self->strand(), [self, promise](const boost::system::error_code& ec,
                                                                           std::size_t) {
                    self->on_proxy_reply(ec, promise);
                }));
        }));
}

void Client::on_proxy_reply(const boost::system::error_code& ec, std::shared_ptr<ResultPromise> promise) {
    if (ec || connect_timed_out_) return on_connect_failed(ec, promise);
    std::istream in(proxy_reply_.get());
    std::string line;
    const bool got = static_cast<bool>(std::getline(in, line));
    proxy_reply_.reset();
    if (got && tunnel_accepted(line)) return on_connected(promise);
    on_connect_failed(kTunnelRefused, "proxy refused the tunnel", promise);
}

void Client::on_connect_failed(const boost::system::error_code& ec, const std::shared_ptr<ResultPromise>& promise) {
    if (connect_timed_out_) return on_connect_failed(ETIMEDOUT, "connection timed out", promise);
    on_connect_failed(ec.value() ? ec.value() : 1, ec ? ec.message() : "connection failed", promise);
}

void Client::on_connect_failed(int32_t error, const std::string& message, const std::shared_ptr<ResultPromise>& promise) {
    if (connect_decided_) return;
    connect_decided_ = true;
    connect_timer_.cancel();
    Result r;
    r.error = error ? error : 1;
    r.body = Payload::copy_of(message);
    promise->set_value(std::move(r));
}

void Client::on_connected(const std::shared_ptr<ResultPromise>& promise) {
    if (connect_decided_) return;
    connect_decided_ = true;
    connect_timer_.cancel();
    promise->set_value(Result{});
    start();
}

void Client::on_connect_error() { std::fputs("connect error!\n", stderr); }

// ---- requests -------------------------------------------------------------------------------

ResultFuture Client::login(const std::string& user, const std::string& password) {
    std::string stored_user, stored_password;
    {
        std::lock_guard lock(text_mutex_);
        if (settings_.user.empty()) settings_.user = user;
        if (settings_.password.empty()) settings_.password = password;
        stored_user = settings_.user;
        stored_password = settings_.password;
    }
    Stream stream = login_request_encode(stored_user, stored_password);
    if (!stream) throw std::runtime_error("login request cannot be encoded");
    return send_request(kMsgLogin, stream.data(), stream.size(), std::string());
}

ResultFuture Client::login_stored() {
    std::string user, password;
    {
        std::lock_guard lock(text_mutex_);
        user = settings_.user;
        password = settings_.password;
    }
    return login(user, password);
}

void Client::on_connect_login() {
    std::string user, password;
    {
        std::lock_guard lock(text_mutex_);
        user = settings_.user;
        password = settings_.password;
    }
    Stream stream = login_request_encode(user, password);
    if (!stream) throw std::runtime_error("login request cannot be encoded");
    std::string frame;
    build_request_frame(frame, kMsgLogin, stream.data(), stream.size(), {});
    send(frame);
    start();
}

void Client::complete(Pending& p, Result r) {
    const int32_t id = r.id;
    p.promise->set_value(std::move(r));
    if (p.sink) p.sink->completed(id);
}

ResultFuture Client::send_request(int32_t type, const void* payload, std::size_t length,
                                  const std::string& service, int32_t* id_out, CompletionSink* sink,
                                  bool hold) {
    std::string head;
    const int32_t id = build_request_head(head, type, length, service);
    if (id_out) *id_out = id;
    auto promise = std::make_shared<ResultPromise>();
    ResultFuture future = promise->get_future();
    {
        std::lock_guard lock(pending_mutex_);
        if (connection_failed_) {
            // Nothing will ever answer on a dead connection: fail at once, as a broken
            // connection fails the requests that were waiting.
            Result r;
            r.id = id;
            r.error = 1;
            Pending failed{promise, sink};
            complete(failed, std::move(r));
            return future;
        }
        pending_.emplace(id, Pending{promise, sink});
    }
    if (hold) {
        if (length) head.append(static_cast<const char*>(payload), length);
        hold_for_write(head);
    } else {
        send2(head.data(), head.size(), payload, length);
    }
    return future;
}

void Client::send_request_done(int32_t id) {
    ByteArray frame(128);
    const std::size_t n = done_notice_build(frame, id);
    send_deferred(std::string_view(frame.data, n));
}

void Client::send_type3_notice() {
    Header h = bare_header();
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(kBodyHeadSize));
    const uint8_t body[kBodyHeadSize] = {3, 0, 0, 0, 4, 0, 0, 0};
    send2(h.data(), h.size(), body, sizeof body);
}

bool Client::complete_cancelled(int32_t id) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    Result r;
    r.id = id;
    r.status = 2;
    Pending p = std::move(it->second);
    pending_.erase(it);
    complete(p, std::move(r));
    return true;
}

bool Client::cancel_request(int32_t id) {
    if (!complete_cancelled(id)) return false;
    ByteArray frame(128);
    const std::size_t n = cancel_packet_build(frame, id);
    send1(frame.data, n);
    return true;
}

void Client::fail_pending() {
    std::lock_guard lock(pending_mutex_);
    connection_failed_ = true;
    auto failed = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : failed) {
        Result r;
        r.id = id;
        r.error = 1;
        complete(p, std::move(r));
    }
}

void Client::refuse_connection() {
    close();
    fail_pending();
}

void Client::on_read_failed(const boost::system::error_code&) {
    cancel_timers();
    fail_pending();
    mark_closed();
}

void Client::on_write_failed(const boost::system::error_code&) {
    cancel_timers();
    fail_pending();
    shutdown_socket();
    mark_closed();
}

// ---- dispatch -------------------------------------------------------------------------------

void Client::dispatch(FrameRef raw) {
    VYX_Protocol frame;
    frame.parse(raw.data, raw.length);
    if (!frame.parsed()) return;
    // A compressed body that is not valid or inflates beyond the limit: the session cannot
    // trust what follows, so it ends like one whose frame was refused.
    if (frame.decode_failed()) return refuse_connection();
    if (frame.body_length() <= 0) return;  // heartbeats and notices complete nothing
    const int32_t type = frame.message_type();
    if (type == kMsgEcho) return on_echo(frame);
    if (type == kMsgClientRequest) return on_client_request(frame);
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(frame.request_id());
        if (it != pending_.end()) {
            // The waiter will queue its notice that the reply was taken.
            arm_deferred_flush();
            Result r;
            r.id = frame.request_id();
            std::memcpy(r.header.data(), frame.header(), kHeaderSize);
            const std::size_t length = frame.payload_length();
            if (frame.owns_body()) {
                r.body = Payload(frame.take_decoded_body(), kBodyHeadSize, length);
            } else if (raw.owner && raw.length >= kHandOverBytes && length > 0) {
                r.body = Payload(std::move(*raw.owner), kHeaderSize + kBodyHeadSize, length);
            } else {
                r.body = Payload::copy_of(frame.payload_view());
            }
            Pending p = std::move(it->second);
            pending_.erase(it);
            complete(p, std::move(r));
            return;
        }
    }
    dispatch_unsolicited(type, raw, frame);
}

void Client::dispatch_unsolicited(int32_t type, FrameRef raw, const VYX_Protocol& frame) {
    switch (type) {
    case kMsgLogin: decode_login_reply(frame); break;
    case kMsgType2: on_type2(frame); break;
    case kMsgType3: on_type3(frame); break;
    case kMsgType4: on_type4(frame); break;
    case kMsgKeyDownload: decode_key_download(frame); break;
    case kMsgKeyUpload: decode_key_upload(frame); break;
    case kMsgKeyList: decode_key_list(frame); break;
    case kMsgKeyDelete: decode_key_delete(frame); break;
    case kMsgRunFunc: return on_run_function(raw, frame);
    case kMsgCancel: return on_cancel(frame);
    case kMsgListBackground: return on_background_list(frame);
    case kMsgStopBackground: return on_stop_background(frame);
    case kMsgSubscribe: return on_subscribe(frame);
    case kMsgCancelSubscription: return on_cancel_subscription(frame);
    default: break;
    }
    on_unsolicited(frame);
}

void Client::decode_login_reply(const VYX_Protocol& frame) {
    StatusRecord status;
    if (!status_reply_decode(frame.payload_view(), status)) return on_error_message("decode login error");
    on_login_result(status.code, status.message.value_or(""));
}

void Client::decode_key_download(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::string name;
    if (!key_name_reply_decode(frame.payload_view(), status, type, name))
        return on_error_message("decode download key error!");
    on_key_downloaded(frame.request_id(), type, name);
}

void Client::decode_key_upload(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0, stamp = 0;
    std::string name;
    double datetime = 0;
    if (!key_stamp_reply_decode(frame.payload_view(), status, type, stamp, name, datetime))
        return on_error_message("decode upload key error");
    on_key_uploaded(frame.request_id(), type, stamp, name, datetime);
}

void Client::decode_key_list(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::vector<KeyListEntry> entries;
    if (!key_list_decode(frame.payload_view(), status, type, entries))
        return on_error_message("decode download list error!");
    on_key_list(frame.request_id(), type, entries);
}

void Client::decode_key_delete(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::string name;
    if (!key_name_reply_decode(frame.payload_view(), status, type, name))
        return on_error_message("decode delete key error!");
    on_key_deleted(frame.request_id(), type, name);
}

void Client::on_login_result(int32_t code, const std::string& message) {
    if (code != 0) {
        std::string user;
        {
            std::lock_guard lock(text_mutex_);
            user = settings_.user;
        }
        std::fprintf(stderr, "%s login error(%d,%s)!\n", user.c_str(), code, message.c_str());
        close();
    }
    set_logged_in();
}

void Client::on_error_message(const char* text) {
    std::string user;
    {
        std::lock_guard lock(text_mutex_);
        user = settings_.user;
    }
    std::fprintf(stderr, "ERROR: %s %s\n", user.c_str(), text);
}

void Client::on_echo(const VYX_Protocol& frame) {
    const std::string_view text = frame.payload_view();
    std::string line = "ECHO:";
    line.append(text.data(), text.size());
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// ---- texts ----------------------------------------------------------------------------------

std::string Client::user_config() const {
    std::lock_guard lock(text_mutex_);
    return user_config_;
}

void Client::set_user_config(std::string text) {
    std::lock_guard lock(text_mutex_);
    user_config_ = std::move(text);
}

std::string Client::default_service() const {
    std::lock_guard lock(text_mutex_);
    return default_service_;
}

std::string Client::exchange_default_service(std::string service) {
    std::lock_guard lock(text_mutex_);
    std::swap(default_service_, service);
    return service;
}

// ---- handlers -------------------------------------------------------------------------------

void KQHandler::on_packet(FrameRef frame, Connection& c) { c.dispatch(frame); }

void KQHandler::on_raw_packet(FrameRef frame, Connection& c) {
    if (frame.length <= kHeaderSize || read_i32(frame.data + kOffBodyLength) <= 0 ||
        read_u32(frame.data + kOffBodyKind) == 0)
        return on_packet(frame, c);  // nothing to decode
    // The received header followed by the decoded body, in a buffer of its own.
    ByteBuffer decoded(frame.data, frame.length);
    decode_received_body(decoded);
    on_packet(FrameRef{decoded.data(), decoded.size(), &decoded}, c);
}

void KQHandler::on_read_error(const boost::system::error_code&, Connection& c) {
    static_cast<KQConnection&>(c).heartbeat_stop();
}

void KQHandler::on_write_error(const boost::system::error_code&, Connection& c) {
    static_cast<KQConnection&>(c).heartbeat_stop();
}

void KQClientHandler::on_packet(FrameRef frame, Connection& c) { static_cast<Client&>(c).dispatch(frame); }

void KQClientHandler::on_read_error(const boost::system::error_code&, Connection& c) {
    // A refused frame ends reading; the session cannot recover, so it is closed and its
    // waiting requests fail instead of waiting forever.
    static_cast<Client&>(c).refuse_connection();
}

}  // namespace client_plugin
