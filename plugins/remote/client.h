// One client session: the connection, its settings, the requests waiting for replies, the
// connector (direct or through an HTTP CONNECT proxy) and the dispatch of received frames.
// Its jobs live in client_connector.cpp, client_requests.cpp, client_dispatch.cpp and
// client_settings.cpp; the frame handlers in client_handlers.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "due_replies.h"
#include "kq_connection.h"
#include "key_records.h"
#include "reply_future.h"
#include "spin_window.h"

namespace vyx::remote {

class VYX_Protocol;

// Told (on the thread that completes it) that a request's future is ready; the batch engine
// waits on all its requests at once through this.
class CompletionSink {
public:
    virtual ~CompletionSink() = default;
    virtual void completed(int32_t request_id) = 0;
};

// Longest the connection, proxy exchange and login of a session may take, and longest a frame
// may stay incomplete; vyxclient.ini's TimeLimit (seconds, 0 for none) replaces it.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};
// Largest time limit: half the steady clock's range (about 146 years), so that now plus the
// limit is always a deadline the clock and the timers hold. Larger values are taken as this.
inline constexpr std::chrono::milliseconds kLargestTimeLimit =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration::max()) / 2;

struct ConnectionSettings {
    int32_t port = 0;
    std::string host;
    std::string user;
    std::string password;
    std::string proxy_address;
    int32_t proxy_port = 0;
    std::chrono::milliseconds time_limit = kDefaultTimeLimit;
};

// Error value given to a proxy that refuses the tunnel (or a host unfit for a CONNECT line).
inline constexpr int32_t kTunnelRefused = 502;

class Client : public KQConnection {
public:
    Client(boost::asio::io_context& io, Handler& handler, ConnectionSettings settings);
    ~Client() override;

    // Connects on the network thread; the promise receives the outcome, then reading starts.
    // Resolution, connection and the proxy exchange together may take the time limit; past it
    // the outcome is ETIMEDOUT.
    void connect(std::shared_ptr<ResultPromise> promise);
    ResultFuture login(const std::string& user, const std::string& password);
    ResultFuture login_stored();
    // Sends a login with the stored user and password and starts the connection, without a
    // waiter: the reply is taken as an unsolicited login reply.
    void on_connect_login();
    // Registers a waiter under a new request id, then queues the frame. A sink, when given, is
    // told when the future is ready. With hold, the frame waits until the caller sends the
    // session's deferred blocks (send_deferred_now), so that several go out in one write.
    ResultFuture send_request(int32_t type, const void* payload, std::size_t length,
                              const std::string& service, int32_t* id_out = nullptr,
                              CompletionSink* sink = nullptr, bool hold = false);
    // Queues the notice that a reply was taken. It goes out with the next frame the session
    // sends, or on its own within a millisecond.
    void send_request_done(int32_t id);
    // A frame with request id 0 and the body {3, 4}.
    void send_type3_notice();
    // Withdraws a pending request (its waiter gets status 2) and sends the cancel message.
    bool cancel_request(int32_t id);
    bool complete_cancelled(int32_t id);

    // Called on the network thread for each complete frame.
    void dispatch(FrameRef frame);
    // On a thread waiting for request id (0: for any request of this session): when the reply
    // is the next frame the connection will read and is there whole, takes a copy of it at once
    // and completes the request as dispatch would (its sink is told), without waiting for the
    // network thread to wake up and read it; the frame itself is then dropped when the network
    // thread reads it. The copy is made in peeked, which the caller keeps for the looks of one
    // wait. True when it did.
    bool take_reply_early(int32_t id, ByteBuffer& peeked);
    // Completes every pending request with error 1 (the connection is gone).
    void fail_pending();
    // Ends the session after a frame it cannot accept: closed, waiting requests failed.
    void refuse_connection();

    bool logged_in() const { return logged_in_.load() != 0; }
    void set_logged_in() { logged_in_.store(1); }
    const ConnectionSettings& settings() const { return settings_; }
    std::string user_config() const;
    void set_user_config(std::string text);
    std::string default_service() const;
    // Sets the default service and answers the previous one.
    std::string exchange_default_service(std::string service);
    virtual int login_hook() { return 0; }
    // How long callers waiting for this session's replies poll before they sleep.
    SpinWindow& reply_window() { return reply_window_; }

protected:
    void on_read_failed(const boost::system::error_code& ec) override;
    void on_write_failed(const boost::system::error_code& ec) override;
    void on_frame_stalled() override { refuse_connection(); }

    // Hooks of messages that no request waits for; each does nothing here.
    virtual void on_login_result(int32_t code, const std::string& message);
    virtual void on_error_message(const char* text);
    virtual void on_key_downloaded(int32_t, int32_t, const std::string&) {}
    virtual void on_key_uploaded(int32_t, int32_t, int32_t, const std::string&, double) {}
    virtual void on_key_list(int32_t, int32_t, const std::vector<KeyListEntry>&) {}
    virtual void on_key_deleted(int32_t, int32_t, const std::string&) {}
    virtual void on_type2(const VYX_Protocol&) {}
    virtual void on_type3(const VYX_Protocol&) {}
    virtual void on_type4(const VYX_Protocol&) {}
    virtual void on_subscribe(const VYX_Protocol&) {}
    virtual void on_cancel_subscription(const VYX_Protocol&) {}
    virtual void on_run_function(FrameRef, const VYX_Protocol&) {}
    virtual void on_cancel(const VYX_Protocol&) {}
    virtual void on_stop_background(const VYX_Protocol&) {}
    virtual void on_background_list(const VYX_Protocol&) {}
    virtual void on_echo(const VYX_Protocol& frame);
    virtual void on_client_request(const VYX_Protocol&) {}
    virtual void on_unsolicited(const VYX_Protocol&) {}
    virtual void on_connect_error();

private:
    using tcp = boost::asio::ip::tcp;
    void connect_to(const tcp::endpoint& endpoint, bool via_proxy, std::shared_ptr<ResultPromise> promise);
    void on_connect(const boost::system::error_code& ec, bool via_proxy, std::shared_ptr<ResultPromise> promise);
    void on_proxy_reply(const boost::system::error_code& ec, std::size_t header_bytes,
                        std::shared_ptr<ResultPromise> promise);
    void on_connect_failed(const boost::system::error_code& ec, const std::shared_ptr<ResultPromise>& promise);
    void on_connect_failed(int32_t error, const std::string& message, const std::shared_ptr<ResultPromise>& promise);
    void on_connected(const std::shared_ptr<ResultPromise>& promise, std::string already_read = {});
    void dispatch_unsolicited(int32_t type, FrameRef raw, const VYX_Protocol& frame);
    // The result a reply frame gives its waiter.
    static Result reply_result(VYX_Protocol& frame, FrameRef raw);
    void decode_login_reply(const VYX_Protocol& frame);
    void decode_key_download(const VYX_Protocol& frame);
    void decode_key_upload(const VYX_Protocol& frame);
    void decode_key_list(const VYX_Protocol& frame);
    void decode_key_delete(const VYX_Protocol& frame);

    ConnectionSettings settings_;
    std::atomic<int32_t> logged_in_{0};
    SpinWindow reply_window_;
    std::mutex pending_mutex_;
    struct Pending {
        std::shared_ptr<ResultPromise> promise;
        CompletionSink* sink = nullptr;
    };
    // Completes a waiter and tells its sink. A waiter is completed by whoever takes it out of
    // pending_ (under pending_mutex_), after releasing the mutex: exactly once, and without
    // holding the mutex while a sleeping waiter is woken.
    static void complete(Pending& p, Result r);
    std::map<int32_t, Pending> pending_;
    // Requests whose replies were taken early and are still to be read (under pending_mutex_).
    std::vector<int32_t> taken_early_;
    DueReplies& due_;  // of the I/O context: told of every request registered and settled
    bool connection_failed_ = false;  // under pending_mutex_: no reply can come any more
    mutable std::mutex text_mutex_;
    std::string user_config_;
    std::string default_service_;
    // Connector state, on the strand.
    tcp::resolver resolver_;
    std::unique_ptr<boost::asio::streambuf> proxy_reply_;
    std::string proxy_request_;
    boost::asio::steady_timer connect_timer_;
    bool connect_decided_ = false;
    bool connect_timed_out_ = false;
};

}  // namespace vyx::remote
