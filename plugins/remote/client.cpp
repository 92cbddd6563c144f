/*
 * Runs the session from connecting to the settling of its requests. The connector steps run on the
 * strand, directly or through a proxy tunnel, and end by giving the caller's promise one outcome;
 * reading starts after a success. A request is entered in pending_ under its id before its frame
 * is queued, and dispatch matches a received frame to it by that id. Replies, cancellation and
 * connection failure all settle a request by taking it out of pending_ under pending_mutex_, so it
 * is settled once. Frames nobody waits for go to on_unsolicited.
 */
#include "client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>

#include "body_codec.h"
#include "records.h"

namespace client_plugin {

namespace {

// A CONNECT line carries the host text as configured; text that could end the line or add
// header fields is not sent.
bool fit_for_request_line(const std::string& host) {
    if (host.empty()) return false;
    // The bytes are compared as unsigned char, because with a signed char those above 0x7F would
    // be negative and be refused as control characters. The test catches blanks, CR and LF: "a b"
    // is refused, "a-b" passes.
    return std::none_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

bool tunnel_accepted(const std::string& line) {
    // The version and status code take exactly 12 characters, as in "HTTP/1.0 200", and the reason
    // text after them is not looked at. "http/1.1 200 OK" is accepted whatever its case, "HTTP/1.1
    // 407" is not.
    if (line.size() < 12) return false;
    std::string head = line.substr(0, 12);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head == "HTTP/1.1 200" || head == "HTTP/1.0 200";
}

// Largest proxy reply header the connector reads.
constexpr std::size_t kMaxProxyReply = 16384;

}  // namespace

Client::Client(boost::asio::io_context& io, Handler& handler, ConnectionSettings settings)
    : KQConnection(io, handler), settings_(std::move(settings)), resolver_(io) {}

Client::~Client() = default;

// ---- connector ------------------------------------------------------------------------------

void Client::connect(std::shared_ptr<ResultPromise> promise) {
    // The handlers below hold this pointer, so the session stays alive until the last step of the
    // connection attempt has run, even when the caller lets go of it.
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    boost::asio::post(strand(), [self, promise] {
        const bool via_proxy = !self->settings_.proxy_address.empty();
        const std::string& host = via_proxy ? self->settings_.proxy_address : self->settings_.host;
        const auto port = static_cast<uint16_t>(via_proxy ? self->settings_.proxy_port
                                                          : self->settings_.port);
        // Only the proxy path writes the host into a header, so a direct connection skips this
        // check and leaves a bad name to the resolver.
        if (via_proxy && !fit_for_request_line(self->settings_.host))
            return self->on_connect_failed(kTunnelRefused, "host unfit for a tunnel", promise);
        boost::system::error_code ec;
        // A numeric address parses here and needs no lookup; a parse error just means that the
        // text is a name to resolve.
        const auto address = boost::asio::ip::make_address(host, ec);
        if (!ec) return self->connect_to(tcp::endpoint(address, port), via_proxy, promise);
        // The service is left empty because the port is already known as a number; it is filled in
        // once an address is there.
        self->resolver_.async_resolve(
            host, "", tcp::resolver::address_configured,
            boost::asio::bind_executor(
                self->strand(), [self, promise, via_proxy, port](const boost::system::error_code& ec,
                                                                 tcp::resolver::results_type results) {
                    if (ec) return self->on_connect_failed(ec.value() ? ec.value() : 1, ec.message(), promise);
                    if (results.empty())
                        return self->on_connect_failed(1, "no address", promise);
                    // Only the first address found is tried; when it cannot be reached, the
                    // attempt fails without going on to the next one.
                    tcp::endpoint endpoint = results.begin()->endpoint();
                    endpoint.port(port);
                    self->connect_to(endpoint, via_proxy, promise);
                }));
    });
}

void Client::connect_to(const tcp::endpoint& endpoint, bool via_proxy,
                        std::shared_ptr<ResultPromise> promise) {
    boost::system::error_code ec;
    // Opening a socket that is already open is an error in Asio, so one left from an earlier
    // attempt is closed first. It is then opened for the address family of this endpoint.
    if (socket().is_open()) socket().close(ec);
    socket().open(endpoint.protocol(), ec);
    if (ec) return on_connect_failed(ec.value(), ec.message(), promise);
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    socket().async_connect(endpoint, boost::asio::bind_executor(
                                         strand(), [self, via_proxy, promise](const boost::system::error_code& ec) {
                                             self->on_connect(ec, via_proxy, promise);
                                         }));
}

void Client::on_connect(const boost::system::error_code& ec, bool via_proxy,
                        std::shared_ptr<ResultPromise> promise) {
    if (ec) return on_connect_failed(ec.value(), ec.message(), promise);
    // The connection works without the no-delay option, so a failure to set it does not end the
    // attempt.
    boost::system::error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);
    if (!via_proxy) return on_connected(promise);
    const std::string target = settings_.host + ":" + std::to_string(settings_.port);
    // The request is kept in a member because async_write only refers to the bytes; a local string
    // would be gone before the write had finished. The reply buffer is a member for the same
    // reason.
    proxy_request_ = "CONNECT " + target +
                     " HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                     "Host: " + target + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    // The limit also bounds the wait for the blank line: when 16384 bytes hold no end of header,
    // the read completes with an error and the attempt fails.
    proxy_reply_ = std::make_unique<boost::asio::streambuf>(kMaxProxyReply);
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    boost::asio::async_write(
        socket(), boost::asio::buffer(proxy_request_),
        boost::asio::bind_executor(strand(), [self, promise](const boost::system::error_code& ec, std::size_t) {
            if (ec) return self->on_connect_failed(ec.value(), ec.message(), promise);
            // The whole reply header is read, so that no part of it reaches the frame reader.
            boost::asio::async_read_until(
                self->socket(), *self->proxy_reply_, "\r\n\r\n",
                boost::asio::bind_executor(self->strand(), [self, promise](const boost::system::error_code& ec,
                                                                           std::size_t) {
                    self->on_proxy_reply(ec, promise);
                }));
        }));
}

void Client::on_proxy_reply(const boost::system::error_code& ec,
                            std::shared_ptr<ResultPromise> promise) {
    if (ec) return on_connect_failed(ec.value() ? ec.value() : 1, ec.message(), promise);
    std::istream in(proxy_reply_.get());
    std::string line;
    // Only the status line decides the outcome; the rest of the header goes away with the buffer.
    const bool got = static_cast<bool>(std::getline(in, line));
    proxy_reply_.reset();
    if (got && tunnel_accepted(line)) return on_connected(promise);
    on_connect_failed(kTunnelRefused, "proxy refused the tunnel", promise);
}

void Client::on_connect_failed(int32_t error, const std::string& message,
                               const std::shared_ptr<ResultPromise>& promise) {
    Result r;
    // An error of 0 is turned into 1, so that a failed attempt can always be told from a
    // successful one.
    r.error = error ? error : 1;
    r.body = message;
    promise->set_value(std::move(r));
}

void Client::on_connected(const std::shared_ptr<ResultPromise>& promise) {
    // The caller hears of the connection before reading starts. A reply that comes in between
    // waits in the socket until start() has run.
    promise->set_value(Result{});
    start();
}

// ---- requests -------------------------------------------------------------------------------

ResultFuture Client::login(const std::string& user, const std::string& password) {
    // Configured credentials win over the arguments, which fill only the blanks. With a stored
    // user "a" and no stored password, login("b", "p") sends "a" with "p", and "p" stays stored
    // for later logins.
    if (settings_.user.empty()) settings_.user = user;
    if (settings_.password.empty()) settings_.password = password;
    Stream stream = login_request_encode(settings_.user, settings_.password);
    // The throw comes before a waiter is registered, so a failed encoding leaves nothing in
    // pending_.
    if (!stream) throw std::runtime_error("login request cannot be encoded");
    return send_request(kMsgLogin, stream.data(), stream.size(), std::string());
}

ResultFuture Client::send_request(int32_t type, const void* payload, std::size_t length,
                                  const std::string& service, int32_t* id_out) {
    std::string frame;
    const int32_t id = build_request_frame(frame, type, payload, length, service);
    // The id is handed out before the outcome is known, so the caller has it even when the request
    // fails at once.
    if (id_out) *id_out = id;
    auto promise = std::make_shared<ResultPromise>();
    ResultFuture future = promise->get_future();
    {
        std::lock_guard lock(pending_mutex_);
        // The flag is tested under the same mutex that fail_pending holds while it sets the flag
        // and empties the map. A request therefore either sees the flag or is in the map in time
        // to be failed; without the shared lock it could slip in between and wait forever.
        if (connection_failed_) {
            // Nothing will ever answer on a dead connection: fail at once, as a broken
            // connection fails the requests that were waiting.
            Result r;
            r.id = id;
            r.error = 1;
            promise->set_value(std::move(r));
            return future;
        }
        // The waiter must be in the map before the frame is sent, or a quick reply would find
        // nobody waiting and be taken as unsolicited.
        pending_.emplace(id, promise);
    }
    send(std::move(frame));
    return future;
}

void Client::send_request_done(int32_t id) { send(done_notice_frame(id)); }

bool Client::complete_cancelled(int32_t id) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    // False means that the id was never registered or that its request is already settled, so a
    // cancel that loses against the reply changes nothing.
    if (it == pending_.end()) return false;
    Result r;
    r.id = id;
    r.status = 2;
    it->second->set_value(std::move(r));
    pending_.erase(it);
    return true;
}

bool Client::cancel_request(int32_t id) {
    // The cancel message goes out only when a waiter was withdrawn. A reply that still arrives
    // afterwards finds no entry and ends in on_unsolicited.
    if (!complete_cancelled(id)) return false;
    send(cancel_frame(id));
    return true;
}

void Client::fail_pending() {
    std::lock_guard lock(pending_mutex_);
    // Set before the map is emptied and never cleared here, so later requests fail at once. A
    // second call finds an empty map and has no further effect, which lets several failure paths
    // call this.
    connection_failed_ = true;
    for (auto& [id, promise] : pending_) {
        Result r;
        r.id = id;
        r.error = 1;
        promise->set_value(std::move(r));
    }
    pending_.clear();
}

void Client::on_read_failed(const boost::system::error_code&) {
    cancel_timers();
    fail_pending();
    mark_closed();
}

void Client::on_write_failed(const boost::system::error_code&) {
    cancel_timers();
    fail_pending();
    // Reading may still be under way after a failed write, so the socket is shut down here as
    // well, which the read failure path does not do.
    shutdown_socket();
    mark_closed();
}

// ---- dispatch -------------------------------------------------------------------------------

void Client::dispatch(const std::vector<uint8_t>& data) {
    ProtocolFrame frame;
    frame.parse(data.data(), data.size());
    // Frames that do not parse or have no body are dropped silently, and no waiter is touched.
    if (!frame.parsed() || frame.body_length() <= 0) return;
    const int32_t type = frame.message_type();
    std::string payload;
    // The payload is copied because the result given to a waiter outlives the received frame.
    if (frame.payload()) payload.assign(reinterpret_cast<const char*>(frame.payload()), frame.payload_length());
    // Echoes and client requests are sorted out before the lookup, so one whose id happens to
    // equal that of a waiting request cannot settle it.
    if (type == kMsgEcho) {
        std::printf("ECHO:%s\n", payload.c_str());
        std::fflush(stdout);
        return;
    }
    if (type == kMsgClientRequest) return;
    {
        std::lock_guard lock(pending_mutex_);
        // The match is by id alone, not by message type. The lock ends with this block, so
        // on_unsolicited runs without it.
        auto it = pending_.find(frame.request_id());
        if (it != pending_.end()) {
            Result r;
            r.id = frame.request_id();
            r.body = payload;
            r.header = frame.header();
            it->second->set_value(std::move(r));
            pending_.erase(it);
            return;
        }
    }
    on_unsolicited(type, frame);
}

void Client::on_unsolicited(int32_t type, const ProtocolFrame& frame) {
    // This view points into the frame and is valid only during this call; whatever has to last
    // longer must be copied.
    const std::string_view payload(reinterpret_cast<const char*>(frame.payload()), frame.payload_length());
    StatusRecord status;
    int32_t key_type = 0;
    // Declared ahead of the switch because several cases use them and C++ does not let a case
    // label jump past an initialised variable. Cases with variables of their own have braces for
    // the same reason.
    std::string key_name;
    switch (type) {
    case kMsgLogin: {
        LoginReply reply;
        if (!login_reply_decode(payload, reply)) return on_error_message("decode login error");
        if (reply.status.code != 0) {
            std::fprintf(stderr, "%s login error(%d,%s)!\n", settings_.user.c_str(), reply.status.code,
                         reply.status.message.value_or("").c_str());
            close();
        }
        set_logged_in();
        return;
    }
    // The key replies here and below are decoded only to report malformed ones; the decoded values
    // are dropped when the function returns.
    case kMsgKeyDownload:
        if (!key_name_reply_decode(payload, status, key_type, key_name))
            on_error_message("decode download key error!");
        return;
    case kMsgKeyDelete:
        if (!key_name_reply_decode(payload, status, key_type, key_name))
            on_error_message("decode delete key error!");
        return;
    case kMsgKeyUpload: {
        int32_t stamp = 0;
        double datetime = 0;
        if (!key_stamp_reply_decode(payload, status, key_type, stamp, key_name, datetime))
            on_error_message("decode upload key error");
        return;
    }
    case kMsgKeyList: {
        std::vector<KeyListEntry> entries;
        if (!key_list_decode(payload, status, key_type, entries))
            on_error_message("decode download list error!");
        return;
    }
    default:
        return;  // other unsolicited messages need no action
    }
}

void Client::on_error_message(const char* text) {
    std::fprintf(stderr, "ERROR: %s %s\n", settings_.user.c_str(), text);
}

// ---- texts ----------------------------------------------------------------------------------

std::string Client::user_config() const {
    std::lock_guard lock(text_mutex_);
    // The copy is made while the lock is held, so the caller's text is unaffected by a later
    // set_user_config.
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
    // Swapping under one lock makes reading the old name and storing the new one a single step.
    // With "a" stored, exchanging in "b" returns "a", and a second caller exchanging in "c" gets
    // "b", so no name is lost between them.
    std::swap(default_service_, service);
    return service;
}

// ---- handler --------------------------------------------------------------------------------

void KQClientHandler::on_packet(const std::vector<uint8_t>& frame, Connection& c) {
    // The cast is unchecked, so this handler may only be given to connections that are Client
    // objects.
    static_cast<Client&>(c).dispatch(frame);
}

void KQClientHandler::on_read_error(const boost::system::error_code&, Connection& c) {
    // A refused frame ends reading; the session cannot recover, so it is closed and its
    // waiting requests fail instead of waiting forever.
    auto& client = static_cast<Client&>(c);
    client.close();
    // This also marks the connection as failed, so requests made after the close get error 1 at
    // once.
    client.fail_pending();
}

void KQClientHandler::on_write_error(const boost::system::error_code&, Connection& c) {
    // Only the heartbeat is stopped here; the waiting requests are failed in
    // Client::on_write_failed.
    static_cast<Client&>(c).heartbeat_stop();
}

}  // namespace client_plugin
