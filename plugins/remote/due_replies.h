// How many requests of an I/O context's connections wait for their replies, and how many replies
// have come: what the loop running the context looks at to decide whether to keep polling for
// the next reply rather than sleep (io_loop.h). One per I/O context (an Asio service).
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <atomic>
#include <boost/asio/execution_context.hpp>
#include <cstdint>

namespace vyx::remote {

class DueReplies : public boost::asio::execution_context::service {
public:
    using key_type = DueReplies;
    static inline boost::asio::execution_context::id id;

    explicit DueReplies(boost::asio::execution_context& context) : service(context) {}

    // Requests registered and waiting.
    void expect(int64_t n = 1) { due_.fetch_add(n, std::memory_order_relaxed); }
    // Requests no longer waiting; `answered` of them got their reply.
    void settle(int64_t n, bool answered) {
        due_.fetch_sub(n, std::memory_order_relaxed);
        if (answered) answered_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
    int64_t due() const { return due_.load(std::memory_order_relaxed); }
    uint64_t answered() const { return answered_.load(std::memory_order_relaxed); }

private:
    void shutdown() override {}

    std::atomic<int64_t> due_{0};
    std::atomic<uint64_t> answered_{0};
};

}  // namespace vyx::remote
