// The batch engine: jobs (remote runs) sent with at most `parallel` in flight, their decoded
// results collected in one process-wide list. One batch thread, started on the first
// submission, waits for the replies of all jobs in flight at once: every job's request tells
// the engine when its future is ready. Jobs go out first in, first out: a submitting thread
// sends its job itself while the bound allows and no job waits in the queue before it.
#pragma once

#include <tbb/concurrent_queue.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "host_values.h"
#include "run_support.h"
#include "spin_window.h"

namespace vyx::remote {

struct Task {
    int32_t job_id = 0;
    int32_t request_id = 0;
    Stream payload;
    std::string service;
    std::string key;
    std::string group;
    std::shared_ptr<Client> session;
};

class KQBatch : public CompletionSink {
public:
    KQBatch();
    ~KQBatch();

    // Starts the batch thread once, gives the job its id and starts or queues it.
    void submit(const std::shared_ptr<Task>& job);
    // The takers wait in slices of 20 ms and look at `stop` between them: when it says so, they
    // set `stopped` and answer no record, taking nothing.
    using StopQuery = std::function<bool()>;
    std::unique_ptr<CallResult> take_any(const StopQuery& stop, bool& stopped);
    std::unique_ptr<CallResult> wait_job(int32_t job_id, int32_t timeout_ms, const StopQuery& stop, bool& stopped);
    std::unique_ptr<CallResult> wait_group(const std::string& group, int32_t timeout_ms, const StopQuery& stop,
                                           bool& stopped);
    // Waits until no job is outstanding; false when `stop` said so first.
    bool wait_idle(const StopQuery& stop);
    int32_t cancel_job(int32_t job_id);
    int32_t cancel_group(const std::string& group);
    // Sets the bound and answers the previous one.
    int32_t set_parallel(int32_t n);
    // Writes a result's values with the taker's state L (deep copies), then releases them
    // through L: the host frees values made in one state through another, so taking results
    // never waits for the batch thread.
    template <class F>
    void consume(VYX_State* L, std::unique_ptr<CallResult>& r, F&& write) {
        write(*r);
        r->release_values(L);
        r.reset();
    }
    void shutdown();
    // A job's future is ready (any thread).
    void completed(int32_t request_id) override;

private:
    template <class Match>
    std::unique_ptr<CallResult> wait_matching(int32_t timeout_ms, Match&& match, const StopQuery& stop,
                                              bool& stopped);
    // Waits on the result signal for at most one slice; false when `stop` says so.
    bool wait_result_slice(std::unique_lock<std::mutex>& lock, const StopQuery& stop);
    template <class Match>
    int32_t cancel_matching(Match&& match);
    void pump_start();
    void pump_run();
    // Sends a new job at once when the bound allows and no job waits before it; queues it
    // otherwise.
    void start_job(const std::shared_ptr<Task>& job);
    // Takes one place under the bound; false when the bound is reached.
    bool reserve_slot();
    // Sends a job that has its place. With a held list, the frame waits in its session's
    // deferred blocks, and the session is added to the list to be sent in one write.
    void send_job(const std::shared_ptr<Task>& job, std::vector<std::shared_ptr<Client>>* held);
    void wake();
    // The results of every reply that is ready (waiting for at least one); none at shutdown.
    std::vector<std::unique_ptr<CallResult>> next_results();
    // Sends the refused jobs again and refills from the queue up to the bound; the frames of
    // each session go out together.
    void refill();
    // Waits until jobs' futures are ready or the engine is woken; the ready request ids (none
    // after a wake-up).
    std::vector<int32_t> next_ready(bool idle);
    // The result of one ready job, or none when it was refused and is to be sent again.
    std::unique_ptr<CallResult> take_reply(int32_t request_id);
    void job_finished(int count);
    // The sessions of jobs in flight (at most kLookSessions of them).
    void sessions_in_flight(std::vector<std::shared_ptr<Client>>& out);
    static constexpr std::size_t kLookSessions = 8;
    // Most jobs in flight with which the batch thread looks for their replies itself.
    static constexpr int32_t kLookInFlight = 8;

    std::atomic<int32_t> parallel_{5};
    std::mutex job_mutex_;
    std::mutex result_mutex_;
    std::condition_variable result_signal_;
    std::condition_variable idle_signal_;  // with result_mutex_: no job outstanding any more
    std::map<int32_t, std::shared_ptr<Task>> job_table_;
    std::map<int32_t, ResultFuture> waiting_;  // futures of the jobs in flight, by request id
    std::set<int32_t> early_;                   // ready before their future was stored
    tbb::concurrent_queue<std::shared_ptr<Task>> queue_;
    std::deque<std::unique_ptr<CallResult>> finished_;
    std::mutex ready_mutex_;
    std::condition_variable ready_signal_;
    std::deque<int32_t> ready_;                // request ids whose futures are ready
    bool woken_ = false;                       // under ready_mutex_
    std::atomic<bool> news_{false};            // ready_ or woken_ changed; polled before sleeping
    SpinWindow ready_spin_;
    // Of the batch thread: the sessions it looks at while it polls, and its copy buffer.
    std::vector<std::shared_ptr<Client>> look_sessions_;
    ByteBuffer peeked_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> in_flight_{0};
    int64_t outstanding_ = 0;  // under result_mutex_
    std::deque<std::shared_ptr<Task>> resend_;  // under job_mutex_: refused, to be sent again first
    std::once_flag started_once_;
    std::thread thread_;
    VYX_State batch_state_{};
    std::atomic<int32_t> job_counter_{1};
};

KQBatch& batch();

}  // namespace vyx::remote
