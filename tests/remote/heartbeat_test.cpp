// The heartbeat rule of a connection, with its clock stamps set back instead of waiting.
#include <gtest/gtest.h>

#include <thread>

#include "kq_connection.h"

using namespace vyx::remote;
using boost::asio::ip::tcp;

namespace {

struct NullHandler : Handler {
    void on_packet(FrameRef, Connection&) override {}
    void on_read_error(const boost::system::error_code&, Connection&) override {}
    void on_write_error(const boost::system::error_code&, Connection&) override {}
    void on_written(std::size_t, Connection&) override {}
};

struct Probe : KQConnection {
    using KQConnection::KQConnection;
    void age(Clock::duration since_receive, Clock::duration since_send) {
        const auto now = Clock::now();
        last_receive_ = now - since_receive;
        last_send_.store((now - since_send).time_since_epoch().count());
    }
    void age(int receive_seconds, int send_seconds) {
        age(std::chrono::seconds(receive_seconds), std::chrono::seconds(send_seconds));
    }
    void check(bool may_send) { heartbeat_check(may_send); }
};

class HeartbeatRule : public ::testing::Test {
protected:
    void SetUp() override {
        tcp::acceptor acceptor(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        probe_ = std::make_shared<Probe>(io_, handler_);
        probe_->socket().connect(acceptor.local_endpoint());
        acceptor.accept(peer_);
    }
    // Bytes the peer has received so far.
    std::size_t peer_bytes() {
        io_.restart();
        io_.run_for(std::chrono::milliseconds(50));
        boost::system::error_code ec;
        return peer_.available(ec);
    }
    boost::asio::io_context io_;
    NullHandler handler_;
    std::shared_ptr<Probe> probe_;
    tcp::socket peer_{io_};
};

}  // namespace

TEST_F(HeartbeatRule, SilentBothWaysForThreeIntervalsCloses) {
    const int i = heartbeat_interval_seconds();
    probe_->age(3 * i + 1, 3 * i + 1);
    probe_->check(false);
    EXPECT_TRUE(probe_->closed());
}

TEST_F(HeartbeatRule, SendingKeepsASilentPeerOpenAndHeartbeatsAre84Bytes) {
    const int i = heartbeat_interval_seconds();
    probe_->age(3 * i + 1, i);
    probe_->check(false);  // timer A never sends
    EXPECT_FALSE(probe_->closed());
    EXPECT_EQ(peer_bytes(), 0u);
    probe_->check(true);  // timer B: one idle interval since the last send
    EXPECT_FALSE(probe_->closed());
    EXPECT_EQ(peer_bytes(), 84u);
    probe_->age(0, i * 9 / 10);
    probe_->check(true);
    EXPECT_EQ(peer_bytes(), 84u);  // nothing more well before an interval has passed
}

TEST_F(HeartbeatRule, ATickJustShortOfAFullIntervalStillSends) {
    // The last send is stamped when its write completes, just after the tick that made it, so
    // the next tick finds a hair less than one interval: it must still send, not skip a whole
    // interval.
    using namespace std::chrono;
    const auto interval = seconds(heartbeat_interval_seconds());
    probe_->age(interval - milliseconds(1), interval - milliseconds(1));
    probe_->check(true);
    EXPECT_EQ(peer_bytes(), 84u);
}

TEST_F(HeartbeatRule, BlocksTheSocketCannotTakeWaitInTheQueue) {
    // The peer reads nothing yet: what the socket cannot take at once is queued, in one piece.
    const std::string block(32 << 20, 'q');
    probe_->send(block);
    EXPECT_EQ(probe_->queued_items(), 1u);
    EXPECT_GT(probe_->queued_bytes(), 0u);
    EXPECT_LT(probe_->queued_bytes(), block.size());
    EXPECT_GE(unsent_blocks(), 1);
    std::size_t received = 0;
    std::vector<char> buf(1 << 20);
    while (received < block.size()) {
        io_.restart();
        io_.poll();
        boost::system::error_code ec;
        received += peer_.read_some(boost::asio::buffer(buf), ec);
        ASSERT_FALSE(ec);
    }
    io_.restart();
    io_.poll();
    EXPECT_EQ(probe_->queued_items(), 0u);
    EXPECT_EQ(probe_->queued_bytes(), 0u);
    EXPECT_EQ(unsent_blocks(), 0);
}
