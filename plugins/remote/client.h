// One client session: the connection, its settings, the requests waiting for replies, the
// connector (direct or through an HTTP CONNECT proxy) and the dispatch of received frames.
#pragma once

#include <boost/thread/future.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "connection.h"

namespace client_plugin {

class ProtocolFrame;

// What a reply future delivers.
struct Result {
    int32_t id = 0;
    int32_t error = 0;   // 1: the connection failed before the reply; else a connect error value
    std::string body;    // the reply's payload, or a connect error's message
    Header header{};     // copy of the reply's header; zero otherwise
    int32_t status = 0;  // 2 when the request was cancelled
};

using ResultPromise = boost::promise<Result>;
using ResultFuture = boost::future<Result>;

struct ConnectionSettings {
    int32_t port = 0;
    std::string host;
    std::string user;
    std::string password;
    std::string proxy_address;
    int32_t proxy_port = 0;
};

// Error value given to a proxy that refuses the tunnel (or a host unfit for a CONNECT line).
inline constexpr int32_t kTunnelRefused = 502;

class Client : public KQConnection {
public:
    Client(boost::asio::io_context& io, Handler& handler, ConnectionSettings settings);
    ~Client() override;

    // Connects on the network thread; the promise receives the outcome, then reading starts.
    void connect(std::shared_ptr<ResultPromise> promise);
    ResultFuture login(const std::string& user, const std::string& password);
    // Registers a waiter under a new request id, then queues the frame.
    ResultFuture send_request(int32_t type, const void* payload, std::size_t length,
                              const std::string& service, int32_t* id_out = nullptr);
    void send_request_done(int32_t id);
    // Withdraws a pending request (its waiter gets status 2) and sends the cancel message.
    bool cancel_request(int32_t id);
    bool complete_cancelled(int32_t id);

    // Called on the network thread for each complete frame.
    void dispatch(const std::vector<uint8_t>& frame);
    // Completes every pending request with error 1 (the connection is gone).
    void fail_pending();

    bool logged_in() const { return logged_in_.load() != 0; }
    void set_logged_in() { logged_in_.store(1); }
    const ConnectionSettings& settings() const { return settings_; }
    std::string user_config() const;
    void set_user_config(std::string text);
    std::string default_service() const;
    // Sets the default service and answers the previous one.
    std::string exchange_default_service(std::string service);

protected:
    void on_read_failed(const boost::system::error_code& ec) override;
    void on_write_failed(const boost::system::error_code& ec) override;

private:
    using tcp = boost::asio::ip::tcp;
    void connect_to(const tcp::endpoint& endpoint, bool via_proxy,
                    std::shared_ptr<ResultPromise> promise);
    void on_connect(const boost::system::error_code& ec, bool via_proxy,
                    std::shared_ptr<ResultPromise> promise);
    void on_proxy_reply(const boost::system::error_code& ec, std::shared_ptr<ResultPromise> promise);
    void on_connect_failed(int32_t error, const std::string& message,
                           const std::shared_ptr<ResultPromise>& promise);
    void on_connected(const std::shared_ptr<ResultPromise>& promise);
    void on_unsolicited(int32_t type, const ProtocolFrame& frame);
    void on_error_message(const char* text);

    ConnectionSettings settings_;
    std::atomic<int32_t> logged_in_{0};
    std::mutex pending_mutex_;
    std::map<int32_t, std::shared_ptr<ResultPromise>> pending_;
    bool connection_failed_ = false;  // under pending_mutex_: no reply can come any more
    mutable std::mutex text_mutex_;
    std::string user_config_;
    std::string default_service_;
    tcp::resolver resolver_;
    std::unique_ptr<boost::asio::streambuf> proxy_reply_;
    std::string proxy_request_;
};

// The one handler of the plug-in: frames go to the client's dispatch; a refused frame or an
// error that reaches it ends the connection and fails its waiting requests.
class KQClientHandler : public Handler {
public:
    void on_packet(const std::vector<uint8_t>& frame, Connection& c) override;
    void on_read_error(const boost::system::error_code& ec, Connection& c) override;
    void on_write_error(const boost::system::error_code& ec, Connection& c) override;
    void on_written(std::size_t, Connection&) override {}
};

}  // namespace client_plugin
