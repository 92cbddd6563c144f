// Requests of a client session: the login, requests registered under their ids before they are
// queued, the notices that replies were taken, cancels, and the failure of every waiting request
// when the connection is gone.
#include <stdexcept>

#include "client.h"
#include "protocol_frame.h"
#include "records.h"

namespace vyx::remote {

// The arguments only fill settings that are still empty; stored values win and are what is sent.
// The texts are copied under the lock so that encoding and sending run without it.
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

// The lock is released before login is called, because login takes text_mutex_ itself.
ResultFuture Client::login_stored() {
    std::string user, password;
    {
        std::lock_guard lock(text_mutex_);
        user = settings_.user;
        password = settings_.password;
    }
    return login(user, password);
}

// Unlike login, this registers no waiter, so dispatch passes the reply on to decode_login_reply
// and on_login_result. The request is handed over for sending before reading starts.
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

// The id is saved first because r is moved into the promise. The sink is told last, so the future
// is already ready when it hears of the id. The caller must have taken p out of pending_, since a
// promise can be set only once.
void Client::complete(Pending& p, Result r) {
    const int32_t id = r.id;
    p.promise->set_value(std::move(r));
    if (p.sink) p.sink->completed(id);
}

// The request is registered before any byte is sent, because the reply may reach the network
// thread before the send returns.
ResultFuture Client::send_request(int32_t type, const void* payload, std::size_t length,
                                  const std::string& service, int32_t* id_out, CompletionSink* sink,
                                  bool hold) {
    std::string head;
    const int32_t id = build_request_head(head, type, length, service);
    if (id_out) *id_out = id;
    auto promise = std::make_shared<ResultPromise>();
    // The future is taken while no other thread can see the promise.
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
        // due_ counts only entries really added, matching the settle made when each one is
        // removed.
        if (pending_.emplace(id, Pending{promise, sink}).second) due_.expect();
    }
    // A held request joins the deferred block as one piece and arms no flush itself; it leaves
    // with the next send or when a flush runs.
    if (hold) {
        if (length) head.append(static_cast<const char*>(payload), length);
        hold_for_write(head);
    } else {
        send2(head.data(), head.size(), payload, length);
    }
    return future;
}

// The notice is deferred so that it can share a write with the next request; if none comes, the
// deferred flush sends it.
void Client::send_request_done(int32_t id) {
    const Header notice = header_of(id, kDoneNoticeKind, 0);
    send_deferred(std::string_view(reinterpret_cast<const char*>(notice.data()), notice.size()));
}

void Client::send_type3_notice() {
    Header h = bare_header();
    // The length field must equal the size of the body array sent after it, or the receiver would
    // misplace the next frame.
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(kBodyHeadSize));
    const uint8_t body[kBodyHeadSize] = {3, 0, 0, 0, 4, 0, 0, 0};
    send2(h.data(), h.size(), body, sizeof body);
}

// Whoever removes the entry under the lock completes it, so a cancel racing with a reply or a
// broken connection settles the promise once. False means that the id is unknown or already
// settled. A reply arriving later finds no waiter.
bool Client::complete_cancelled(int32_t id) {
    Pending p;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return false;
        p = std::move(it->second);
        pending_.erase(it);
        due_.settle(1, false);
    }
    Result r;
    r.id = id;
    r.status = 2;
    complete(p, std::move(r));
    return true;
}

bool Client::cancel_request(int32_t id) {
    // The waiter is released locally, without waiting for the service to confirm; the packet is
    // sent only if a request was still waiting.
    if (!complete_cancelled(id)) return false;
    ByteArray frame(128);
    const std::size_t n = cancel_packet_build(frame, id);
    send1(frame.data, n);
    return true;
}

// The flag is set under the same lock that empties the map, so a concurrent send_request is either
// among those failed here or sees the flag and fails at once. A second call finds nothing to fail.
void Client::fail_pending() {
    std::map<int32_t, Pending> failed;
    {
        std::lock_guard lock(pending_mutex_);
        connection_failed_ = true;
        failed = std::move(pending_);
        // A moved-from map has an unspecified content, hence the explicit clear.
        pending_.clear();
        taken_early_.clear();
        due_.settle(static_cast<int64_t>(failed.size()), false);
    }
    // The waiters are completed outside the lock, so a sink may use the session again without
    // blocking on pending_mutex_.
    for (auto& [id, p] : failed) {
        Result r;
        r.id = id;
        r.error = 1;
        complete(p, std::move(r));
    }
}

void Client::refuse_connection() {
    // Closing comes first, so a waiter woken by fail_pending already finds the connection closed.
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
    // Shutting down both directions also ends a read wait still pending on the socket.
    shutdown_socket();
    mark_closed();
}

}  // namespace vyx::remote
