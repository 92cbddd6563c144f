// A waiter that takes its reply from the socket itself while it polls (Client::take_reply_early):
// against a scripted peer on loopback whose frames are written byte by byte as each case needs,
// with the network thread held busy while the waiter looks, so that the waiter, not the network
// thread, meets the frame first.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "client_handlers.h"
#include "io_loop.h"
#include "protocol_frame.h"

using namespace vyx::remote;
using namespace std::chrono_literals;

namespace {

// A client that notes the run frames no request waited for.
class NotingClient : public Client {
public:
    using Client::Client;
    std::vector<std::string> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }

protected:
    void on_run_function(FrameRef, const VYX_Protocol& frame) override {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::to_string(frame.request_id()) + ":" + std::string(frame.payload_view()));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

// A run reply frame: header, body head {513, 4, 0}, payload.
std::string reply_frame(int32_t id, const std::string& payload) {
    const Header h = header_of(id, 0, static_cast<int32_t>(kBodyHeadSize + payload.size()));
    std::string frame(reinterpret_cast<const char*>(h.data()), h.size());
    std::string head(kBodyHeadSize, '\0');
    write_i32(reinterpret_cast<uint8_t*>(head.data()), kMsgRunFunc);
    head[4] = 4;
    return frame + head + payload;
}

// Holds the network thread in a handler of its own until released.
class Hold {
public:
    explicit Hold(boost::asio::io_context& io) : state_(std::make_shared<State>()) {
        boost::asio::post(io, [state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->signal.notify_all();
            state->signal.wait(lock, [&] { return state->released; });
        });
        std::unique_lock lock(state_->mutex);
        state_->signal.wait(lock, [this] { return state_->held; });
    }
    ~Hold() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->signal.notify_all();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable signal;
        bool held = false, released = false;
    };
    std::shared_ptr<State> state_;
};

class EarlyReply : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        thread_ = std::thread([this] { run_io_loop(io_, std::chrono::nanoseconds(0)); });
        ConnectionSettings s;
        s.host = "127.0.0.1";
        s.port = ntohs(a.sin_port);
        client_ = std::make_shared<NotingClient>(io_, handler_, s);
        auto promise = std::make_shared<ResultPromise>();
        auto connected = promise->get_future();
        client_->connect(promise);
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
        ASSERT_EQ(connected.get().error, 0);
        // The connection begins reading just after it reports the connection: one exchange
        // through the network thread makes sure it has.
        auto [id, ready] = request();
        send_bytes(reply_frame(id, "ready"));
        ASSERT_TRUE(ready.wait_for(10s));
    }
    void TearDown() override {
        client_->close();
        guard_.reset();
        io_.stop();
        thread_.join();
        client_.reset();
        ::close(peer_);
        ::close(listener_);
    }

    // Sends a request and drains it on the peer's side; its id and future.
    std::pair<int32_t, ResultFuture> request() {
        int32_t id = 0;
        ResultFuture f = client_->send_request(kMsgRunFunc, "x", 1, {}, &id);
        std::string bytes(kHeaderSize + kBodyHeadSize + 1, '\0');
        EXPECT_EQ(::recv(peer_, bytes.data(), bytes.size(), MSG_WAITALL), static_cast<ssize_t>(bytes.size()));
        return {id, std::move(f)};
    }
    void send_bytes(const std::string& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Waits until the client's socket holds n bytes not yet read.
    void wait_queued(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        int queued = 0;
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(::ioctl(client_->socket().native_handle(), FIONREAD, &queued), 0);
            if (static_cast<std::size_t>(queued) >= n) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "only " << queued << " of " << n << " bytes arrived";
    }
    // Waits until the network thread has read everything that arrived.
    void wait_read() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        int queued = 1;
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(::ioctl(client_->socket().native_handle(), FIONREAD, &queued), 0);
            if (queued == 0) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << queued << " bytes stay unread";
    }
    // Waits until the network thread has handed on what arrived.
    std::vector<std::string> notes_when(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (client_->notes().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // and nothing more comes
        return client_->notes();
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    std::thread thread_;
    KQClientHandler handler_;
    std::shared_ptr<NotingClient> client_;
    ByteBuffer peeked_;  // the waiter's copy buffer
    int listener_ = -1, peer_ = -1;
};

}  // namespace

// The waiter takes its reply while the network thread is busy; when the network thread reads the
// frame later it hands it to nobody, while a second frame with the same id still reaches the hook
// of frames nobody waits for.
TEST_F(EarlyReply, TheWaiterTakesItsReplyAndTheFrameIsNotHandedOnAgain) {
    auto [id, future] = request();
    {
        Hold hold(io_);
        const std::string frame = reply_frame(id, "answer");
        send_bytes(frame);
        wait_queued(frame.size());
        EXPECT_TRUE(client_->take_reply_early(id, peeked_));
        ASSERT_TRUE(future.is_ready());
        EXPECT_FALSE(client_->take_reply_early(id, peeked_));  // taken once only
        send_bytes(reply_frame(id, "again"));
    }
    const Result r = future.get();
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.body.view(), "answer");
    EXPECT_EQ(read_i32(r.header.data() + kOffRequestId), id);
    EXPECT_EQ(notes_when(1), std::vector<std::string>{std::to_string(id) + ":again"});
}

// Only a whole frame that is the next one to be read, and answers this waiter, is taken: not a
// frame still arriving, not one behind another request's reply, and not the bytes that follow a
// frame the network thread has begun to read, even when they look like the waiter's reply.
TEST_F(EarlyReply, OnlyTheNextWholeFrameOfThisRequestIsTaken) {
    auto [mine, future] = request();
    auto [other, other_future] = request();
    const std::string reply = reply_frame(mine, "mine");
    {
        Hold hold(io_);
        send_bytes(reply.substr(0, reply.size() - 2));
        wait_queued(reply.size() - 2);
        EXPECT_FALSE(client_->take_reply_early(mine, peeked_));  // not all there yet
    }
    send_bytes(reply.substr(reply.size() - 2));
    ASSERT_TRUE(future.wait_for(10s));
    EXPECT_EQ(future.get().body.view(), "mine");

    auto [third, third_future] = request();
    {
        Hold hold(io_);
        const std::string both = reply_frame(other, "other") + reply_frame(third, "third");
        send_bytes(both);
        wait_queued(both.size());
        EXPECT_FALSE(client_->take_reply_early(third, peeked_));  // behind another reply
    }
    ASSERT_TRUE(other_future.wait_for(10s));
    ASSERT_TRUE(third_future.wait_for(10s));
    EXPECT_EQ(third_future.get().body.view(), "third");

    // A frame whose payload holds what looks like the waiter's reply. Its first half is read by
    // the network thread; the rest, the fake reply, then waits in the socket.
    auto [last, last_future] = request();
    const std::string fake = reply_frame(last, "fake");
    const std::string outer = reply_frame(424242, std::string(64, 'p') + fake);
    const std::size_t cut = outer.size() - fake.size();
    send_bytes(outer.substr(0, cut));
    wait_read();  // the network thread has read the first part
    {
        Hold hold(io_);
        send_bytes(outer.substr(cut));
        wait_queued(fake.size());
        EXPECT_FALSE(client_->take_reply_early(last, peeked_));
        EXPECT_FALSE(last_future.is_ready());
        send_bytes(reply_frame(last, "real"));
    }
    ASSERT_TRUE(last_future.wait_for(10s));
    EXPECT_EQ(last_future.get().body.view(), "real");
    const auto notes = notes_when(1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].substr(0, 7), "424242:");
}

namespace {

// A sink that notes the requests it is told of.
class NotingSink : public CompletionSink {
public:
    void completed(int32_t request_id) override {
        std::lock_guard lock(mutex_);
        ids_.push_back(request_id);
    }
    std::vector<int32_t> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::vector<int32_t> ids_;
};

}  // namespace

// A thread waiting for any request of the session (the batch thread) takes whichever reply is
// next, and the request's sink is told, as when the network thread hands it on.
TEST_F(EarlyReply, AnyWaitingRequestIsTakenWithItsSinkTold) {
    NotingSink sink;
    int32_t first = 0, second = 0;
    ResultFuture f1 = client_->send_request(kMsgRunFunc, "x", 1, {}, &first, &sink);
    ResultFuture f2 = client_->send_request(kMsgRunFunc, "y", 1, {}, &second, &sink);
    std::string drained(2 * (kHeaderSize + kBodyHeadSize + 1), '\0');
    ASSERT_EQ(::recv(peer_, drained.data(), drained.size(), MSG_WAITALL), static_cast<ssize_t>(drained.size()));
    {
        Hold hold(io_);
        const std::string both = reply_frame(second, "two") + reply_frame(first, "one");
        send_bytes(both);
        wait_queued(both.size());
        EXPECT_TRUE(client_->take_reply_early(0, peeked_));
        EXPECT_EQ(sink.ids(), std::vector<int32_t>{second});
        ASSERT_TRUE(f2.is_ready());
        EXPECT_FALSE(f1.is_ready());
        EXPECT_FALSE(client_->take_reply_early(0, peeked_));  // the taken frame is still unread
    }
    ASSERT_TRUE(f1.wait_for(10s));
    EXPECT_EQ(f1.get().body.view(), "one");
    EXPECT_EQ(f2.get().body.view(), "two");
    // The sink is told just after the future is completed.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (sink.ids().size() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sink.ids(), (std::vector<int32_t>{second, first}));
    EXPECT_TRUE(notes_when(0).empty());
}
