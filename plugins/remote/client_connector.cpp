// The connector of a client session: the TCP connection to the service, directly or through an
// HTTP CONNECT proxy, under the session's time limit; its completions run on the strand.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <istream>

#include "client.h"

namespace vyx::remote {

namespace {

// A CONNECT line carries the host text as configured; text that could end the line or add
// header fields is not sent.
bool fit_for_request_line(const std::string& host) {
    // An empty host would leave a CONNECT target made of ":" and the port alone.
    if (host.empty()) return false;
    // Spaces, control characters (CR and LF among them) and DEL are refused. The lambda takes
    // unsigned char because, where char is signed, bytes from 0x80 up would be negative and fail
    // the "<= 0x20" test.
    return std::none_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// Only the first 12 characters count, in either case: "http/1.0 200 Connection established" gives
// "HTTP/1.0 200" and is accepted, while "HTTP/1.1 407" or a line shorter than 12 is refused.
bool tunnel_accepted(const std::string& line) {
    if (line.size() < 12) return false;
    std::string head = line.substr(0, 12);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head == "HTTP/1.1 200" || head == "HTTP/1.0 200";
}

// Largest proxy reply header the connector reads.
constexpr std::size_t kMaxProxyReply = 16384;

}  // namespace

// Everything from here to the outcome runs on the strand, so the flags of the attempt need no
// lock. The steps are address lookup if needed, connect_to, on_connect and, with a proxy,
// on_proxy_reply; each ends in on_connected or on_connect_failed, which settle the promise.
void Client::connect(std::shared_ptr<ResultPromise> promise) {
    auto self = std::static_pointer_cast<Client>(shared_from_this());
    boost::asio::post(strand(), [self, promise] {
        // A limit of zero arms no timer. One timer covers all steps together, lookup and proxy
        // exchange included; it does not start again for each.
        if (self->settings_.time_limit.count() > 0) {
            self->connect_timer_.expires_after(self->settings_.time_limit);
            self->connect_timer_.async_wait(boost::asio::bind_executor(
                self->strand(), [self](const boost::system::error_code& ec) {
                    // Cancelling comes too late for an expiry whose handler is already queued:
                    // that handler still runs without an error, and connect_decided_ stops it from
                    // closing a session already connected.
                    if (ec == boost::asio::error::operation_aborted || self->connect_decided_) return;
                    // Whatever step is pending ends with an error and reports the time-out.
                    self->connect_timed_out_ = true;
                    // The promise is not touched here. Cancelling the lookup and closing the
                    // socket make the pending step's handler run, and that handler reports the
                    // failure, so there is one path to the promise.
                    self->resolver_.cancel();
                    std::lock_guard lock(self->socket_mutex());
                    boost::system::error_code ignored;
                    self->socket().close(ignored);
                }));
        }
        const bool via_proxy = !self->settings_.proxy_address.empty();
        // With a proxy, only the proxy's own address is looked up and connected to; the service's
        // host name travels as text in the CONNECT line.
        const std::string& host = via_proxy ? self->settings_.proxy_address : self->settings_.host;
        const auto port = static_cast<uint16_t>(via_proxy ? self->settings_.proxy_port : self->settings_.port);
        // The host is checked only for a proxy, since a direct connection never puts it into a
        // request.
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
                    // The lookup may have succeeded just before the timer ran, with this handler
                    // still queued. Then ec is clear and only the flag tells; without it a new
                    // socket would be opened after the time-out.
                    if (ec || self->connect_timed_out_) return self->on_connect_failed(ec, promise);
                    if (results.empty()) return self->on_connect_failed(1, "no address", promise);
                    // Only the first address is tried. The lookup was given no service name, so
                    // the port has to be filled in here.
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
        // An open socket is replaced, because the new one must match the address family of this
        // endpoint. Opening overwrites the error of closing, so the check below concerns the
        // opening alone.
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
    // Failing to turn off the delay of small writes costs only latency, so it does not fail the
    // connection.
    socket().set_option(tcp::no_delay(true), ignored);
    if (!via_proxy) return on_connected(promise);
    const std::string target = settings_.host + ":" + std::to_string(settings_.port);
    // The request is a member because async_write keeps only a view of the bytes, which must stay
    // unchanged until its handler runs. Host "db.example" with port 443 gives "CONNECT
    // db.example:443 HTTP/1.0".
    proxy_request_ = "CONNECT " + target +
                     " HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                     "Host: " + target + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    // The size limit makes the read end with an error when no blank line comes within 16384 bytes,
    // so an endless reply cannot grow the buffer.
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
                                                                           std::size_t header_bytes) {
                    self->on_proxy_reply(ec, header_bytes, promise);
                }));
        }));
}

void Client::on_proxy_reply(const boost::system::error_code& ec, std::size_t header_bytes,
                            std::shared_ptr<ResultPromise> promise) {
    if (ec || connect_timed_out_) return on_connect_failed(ec, promise);
    // What was read beyond the header's blank line already belongs to the tunnel: the first
    // bytes the service sent, which the frame reader takes first.
    const auto data = proxy_reply_->data();
    // These bytes are copied before getline consumes from the buffer and before it is released. If
    // 50 bytes were read and the header takes 39, the last 11 go on to the frame reader.
    std::string tunnel_bytes(boost::asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(header_bytes),
                             boost::asio::buffers_end(data));
    std::istream in(proxy_reply_.get());
    std::string line;
    // The line keeps its trailing CR, which does not matter as only its first 12 characters are
    // compared.
    const bool got = static_cast<bool>(std::getline(in, line));
    proxy_reply_.reset();
    if (got && tunnel_accepted(line)) return on_connected(promise, std::move(tunnel_bytes));
    on_connect_failed(kTunnelRefused, "proxy refused the tunnel", promise);
}

// The time-out takes precedence over the error of the interrupted step, which would otherwise show
// as a mere cancelled operation. An ec without a value becomes error 1.
void Client::on_connect_failed(const boost::system::error_code& ec, const std::shared_ptr<ResultPromise>& promise) {
    if (connect_timed_out_) return on_connect_failed(ETIMEDOUT, "connection timed out", promise);
    on_connect_failed(ec.value() ? ec.value() : 1, ec ? ec.message() : "connection failed", promise);
}

// The first outcome wins: a later one returns before the promise, whose second set_value would
// throw. An error of 0 is turned into 1, so that a failure always carries a nonzero code.
void Client::on_connect_failed(int32_t error, const std::string& message, const std::shared_ptr<ResultPromise>& promise) {
    if (connect_decided_) return;
    connect_decided_ = true;
    connect_timer_.cancel();
    Result r;
    r.error = error ? error : 1;
    r.body = Payload::copy_of(message);
    promise->set_value(std::move(r));
}

// The waiter is released before reading begins, as start only posts to the strand. already_read is
// empty for a direct connection; otherwise it holds the tunnel's first bytes, which start handles
// before it waits on the socket.
void Client::on_connected(const std::shared_ptr<ResultPromise>& promise, std::string already_read) {
    if (connect_decided_) return;
    connect_decided_ = true;
    connect_timer_.cancel();
    promise->set_value(Result{});
    start(std::move(already_read));
}

void Client::on_connect_error() { std::fputs("connect error!\n", stderr); }

}  // namespace vyx::remote
