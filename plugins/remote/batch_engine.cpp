/*
 * Runs submitted jobs on their sessions with a bounded number in flight, and gathers the replies
 * on one background thread. A job is sent at once or queued; its completion notice puts the
 * request id in ready_, the batch thread turns that into a result in finished_, and the waiting
 * calls take results from there. job_mutex_ covers the queues and request tables, ready_mutex_ the
 * notices, and result_mutex_ finished_ and outstanding_. The code here never holds job_mutex_ and
 * result_mutex_ together, and a change should keep it so.
 */
#include "batch_engine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "messages.h"

namespace vyx::remote {

KQBatch::KQBatch() { VYX_SInit(&batch_state_); }

KQBatch::~KQBatch() { shutdown(); }

KQBatch& batch() {
    // The engine is allocated once and never deleted, so its destructor does not run at process
    // exit while other threads may still use it.
    static KQBatch* engine = new KQBatch();
    return *engine;
}

void KQBatch::submit(const std::shared_ptr<Task>& job) {
    std::call_once(started_once_, [this] { pump_start(); });
    job->job_id = job_counter_.fetch_add(1);
    {
        // The job is counted before it can be sent. Otherwise a fast reply could lower
        // outstanding_ first, and a waiter could see zero and conclude that nothing is coming.
        std::lock_guard lock(result_mutex_);
        ++outstanding_;
    }
    start_job(job);
}

void KQBatch::pump_start() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "ClientBatchWork");  // 15 characters at most
        pump_run();
    });
}

void KQBatch::job_finished(int count) {
    std::lock_guard lock(result_mutex_);
    outstanding_ -= count;
    result_signal_.notify_all();
    if (outstanding_ <= 0) idle_signal_.notify_all();
}

// Claims one place under the parallel_ bound without a lock. A failed exchange reloads current, so
// the bound is tested again: with a bound of 4 and 3 in flight, two callers racing end with one at
// 4 and the other refused.
bool KQBatch::reserve_slot() {
    int32_t current = in_flight_.load();
    while (current < parallel_.load())
        if (in_flight_.compare_exchange_weak(current, current + 1)) return true;
    return false;
}

void KQBatch::start_job(const std::shared_ptr<Task>& job) {
    bool reserved = false;
    {
        // Jobs go out in the order they were submitted: a new job is sent at once only when
        // none is waiting before it.
        std::lock_guard lock(job_mutex_);
        if (queue_.empty() && resend_.empty()) reserved = reserve_slot();
        if (!reserved) queue_.push(job);
    }
    if (reserved) return send_job(job, nullptr);
    // With jobs in flight the batch thread refills from the queue at their next reply; only an
    // engine with nothing in flight needs waking.
    if (in_flight_.load() == 0) wake();
}

// The caller must already hold a slot from reserve_slot and must not hold job_mutex_, which is
// taken below. With held given, the request is passed on as deferred and its session is noted
// once, for refill to release after the whole round.
void KQBatch::send_job(const std::shared_ptr<Task>& job, std::vector<std::shared_ptr<Client>>* held) {
    if (!job->session->logged_in()) {
        // The slot and the outstanding count are both given back; without that, the bound would
        // shrink for good and wait_idle would never end.
        in_flight_.fetch_sub(1);
        job_finished(1);  // discarded: it never yields a result
        return;
    }
    int32_t id = 0;
    ResultFuture future = job->session->send_request(kMsgRunFunc, job->payload.data(), job->payload.size(),
                                                     job->service, &id, this, held != nullptr);
    if (held && std::find(held->begin(), held->end(), job->session) == held->end()) held->push_back(job->session);
    bool ready_early = false;
    {
        std::lock_guard lock(job_mutex_);
        job->request_id = id;
        job_table_[id] = job;
        waiting_.emplace(id, std::move(future));
        // A notice can overtake this block. take_reply then finds no future and leaves the id in
        // early_; finding it here means the notice was used up and has to be given again.
        ready_early = early_.erase(id) > 0;
    }
    if (ready_early) completed(id);  // its readiness was seen before the future was stored
    wake();
}

void KQBatch::completed(int32_t request_id) {
    {
        std::lock_guard lock(ready_mutex_);
        ready_.push_back(request_id);
        // The flag is set and cleared under ready_mutex_ together with the list, so a new id is
        // either taken in the current round or leaves the flag set for the next one.
        news_.store(true, std::memory_order_release);
    }
    ready_signal_.notify_one();  // no system call while the batch thread polls
}

void KQBatch::wake() {
    {
        std::lock_guard lock(ready_mutex_);
        woken_ = true;
        news_.store(true, std::memory_order_release);
    }
    ready_signal_.notify_one();
}

// Returns the ids announced since the last call, possibly none when wake() or the idle limit ended
// the wait. An empty answer sends next_results round again, so it refills and looks at stop_ anew.
std::vector<int32_t> KQBatch::next_ready(bool idle) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // With jobs in flight the next reply is usually close: poll for it a short while first.
    // With few in flight, the replies are also looked for on the sessions' sockets meanwhile;
    // with many, the network thread reads them in bulk anyway, and looks would only contend
    // with it.
    if (!idle && in_flight_.load() <= kLookInFlight) sessions_in_flight(look_sessions_);
    auto look = [this] {
        for (const auto& session : look_sessions_) session->take_reply_early(0, peeked_);
    };
    const bool polled =
        !idle && ready_spin_.poll([this] { return news_.load(std::memory_order_acquire); }, look,
                                  std::chrono::nanoseconds(0));
    // Dropped before the wait below, so that a long sleep does not keep sessions alive.
    look_sessions_.clear();
    std::unique_lock lock(ready_mutex_);
    auto has_news = [this] { return !ready_.empty() || woken_; };
    // With nothing in flight the engine looks again every 10 ms at the latest.
    if (idle) {
        ready_signal_.wait_for(lock, std::chrono::milliseconds(10), has_news);
    } else if (!polled) {
        const bool slept = !has_news();
        ready_signal_.wait(lock, has_news);
        // Only a sleep ended by a reply teaches the poller; a wake() says nothing about how long
        // replies take.
        if (slept && !woken_) ready_spin_.learn(Clock::now() - start);
    }
    woken_ = false;
    news_.store(false, std::memory_order_relaxed);
    std::vector<int32_t> ids(ready_.begin(), ready_.end());
    ready_.clear();
    return ids;
}

void KQBatch::sessions_in_flight(std::vector<std::shared_ptr<Client>>& out) {
    out.clear();
    std::lock_guard lock(job_mutex_);
    for (const auto& [id, job] : job_table_) {
        if (std::find(out.begin(), out.end(), job->session) == out.end()) out.push_back(job->session);
        if (out.size() >= kLookSessions) break;
    }
}

void KQBatch::pump_run() {
    while (!stop_.load()) {
        std::vector<std::unique_ptr<CallResult>> results = next_results();
        if (results.empty()) continue;
        std::lock_guard lock(result_mutex_);
        for (auto& r : results) finished_.push_back(std::move(r));
        // Lowered under the same lock that publishes the results, so a waiter that finds finished_
        // empty and outstanding_ at zero knows that no result is on its way.
        outstanding_ -= static_cast<int64_t>(results.size());
        result_signal_.notify_all();
        if (outstanding_ <= 0) idle_signal_.notify_all();
    }
}

void KQBatch::refill() {
    std::vector<std::shared_ptr<Client>> held;
    for (;;) {
        // Refused jobs first, then the queue in order, each as long as the bound allows.
        std::shared_ptr<Task> job;
        {
            std::lock_guard lock(job_mutex_);
            if (resend_.empty() && queue_.empty()) break;
            // The slot is claimed before a job is taken out, so a full engine leaves both queues
            // untouched and in order.
            if (!reserve_slot()) break;
            if (!resend_.empty()) {
                job = std::move(resend_.front());
                resend_.pop_front();
            } else if (!queue_.try_pop(job)) {
                in_flight_.fetch_sub(1);
                break;
            }
        }
        send_job(job, &held);
    }
    for (const auto& session : held) session->send_deferred_now();
}

std::vector<std::unique_ptr<CallResult>> KQBatch::next_results() {
    std::vector<std::unique_ptr<CallResult>> results;
    while (results.empty()) {
        if (stop_.load()) return {};
        refill();
        bool idle;
        {
            std::lock_guard lock(job_mutex_);
            idle = waiting_.empty();
        }
        for (int32_t id : next_ready(idle))
            if (auto r = take_reply(id)) results.push_back(std::move(r));
    }
    // The next jobs go out before the results are handed on, so that the service works on
    // them meanwhile.
    refill();
    return results;
}

// Turns one announced id into a result, or null when there is nothing to deliver yet: the future
// is not stored, or the service refused the job for having too many tasks.
std::unique_ptr<CallResult> KQBatch::take_reply(int32_t request_id) {
    ResultFuture done;
    {
        std::lock_guard lock(job_mutex_);
        auto it = waiting_.find(request_id);
        if (it == waiting_.end()) {
            early_.insert(request_id);  // the submitting thread has not stored its future yet
            return nullptr;
        }
        done = std::move(it->second);
        waiting_.erase(it);
    }
    // The reply frees its slot whatever it says; a refused job has to reserve a new one in refill.
    in_flight_.fetch_sub(1);

    Result reply = done.get();
    std::lock_guard lock(job_mutex_);
    auto it = job_table_.find(reply.id);
    std::shared_ptr<Task> job = it == job_table_.end() ? nullptr : it->second;
    auto r = std::make_unique<CallResult>();
    r->status = reply.status;
    r->errorno = reply.error;
    if (reply.status != 2) decode_call_reply(&batch_state_, *r, reply);
    const bool refused = reply.status != 2 && r->errorno == -1 && r->errormsg == msg::kTooManyTasks;
    if (refused && job) {
        job_table_.erase(it);
        // outstanding_ stays as it is, because the job is still owed a result. It will go out
        // again under a new request id, ahead of the jobs in queue_.
        resend_.push_back(job);
        r->release_values(&batch_state_);
        return nullptr;
    }
    if (job) {
        job->session->send_request_done(reply.id);
        r->key = job->key;
        r->group = job->group;
        r->job_id = job->job_id;
        job_table_.erase(it);  // delivered: the job keeps nothing alive any more
    }
    return r;
}

// True means only that some time passed or something was delivered, so the caller must test its
// condition again. The stop query runs with result_mutex_ held and must not call back into a
// method that takes it.
bool KQBatch::wait_result_slice(std::unique_lock<std::mutex>& lock, const StopQuery& stop) {
    if (stop && stop()) return false;
    result_signal_.wait_for(lock, std::chrono::milliseconds(20));
    return true;
}

bool KQBatch::wait_idle(const StopQuery& stop) {
    std::unique_lock lock(result_mutex_);
    while (outstanding_ > 0) {
        if (stop && stop()) return false;
        // Woken once, when the last job finishes, not at every delivery.
        idle_signal_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

// Finished results are handed out even when nothing is outstanding any more. Null with stopped
// untouched means nothing is left; stopped is only ever set to true, so the caller has to start it
// as false.
std::unique_ptr<CallResult> KQBatch::take_any(const StopQuery& stop, bool& stopped) {
    std::unique_lock lock(result_mutex_);
    while (finished_.empty()) {
        if (outstanding_ <= 0) return nullptr;
        if (!wait_result_slice(lock, stop)) {
            stopped = true;
            return nullptr;
        }
    }
    auto r = std::move(finished_.front());
    finished_.pop_front();
    return r;
}

// Takes the first finished result that matches and leaves the others in place. A timeout of 0
// means no limit. A job that does not exist is not noticed: the wait then lasts until nothing is
// outstanding, the time is up or a stop is asked for.
template <class Match>
std::unique_ptr<CallResult> KQBatch::wait_matching(int32_t timeout_ms, Match&& match, const StopQuery& stop,
                                                   bool& stopped) {
    using Clock = std::chrono::steady_clock;
    const bool timed = timeout_ms != 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto timeout_record = [] {
        auto r = std::make_unique<CallResult>();
        r->errorno = -3;
        r->errormsg = "timeout.";
        r->status = 1;
        return r;
    };
    std::unique_lock lock(result_mutex_);
    for (;;) {
        for (auto it = finished_.begin(); it != finished_.end(); ++it) {
            if (match(**it)) {
                auto r = std::move(*it);
                finished_.erase(it);
                return r;
            }
        }
        if (outstanding_ <= 0) return nullptr;
        if (timed && Clock::now() >= deadline) return timeout_record();
        if (stop && stop()) {
            stopped = true;
            return nullptr;
        }
        const auto slice_end = Clock::now() + std::chrono::milliseconds(20);
        // Each wait ends at the nearer of the deadline and 20 ms: a timeout of 50 wakes at about
        // 20, 40 and 50, looking at the stop request in between.
        result_signal_.wait_until(lock, timed ? std::min(deadline, slice_end) : slice_end);
    }
}

std::unique_ptr<CallResult> KQBatch::wait_job(int32_t job_id, int32_t timeout_ms, const StopQuery& stop,
                                              bool& stopped) {
    return wait_matching(
        timeout_ms, [job_id](const CallResult& r) { return r.job_id == job_id; }, stop, stopped);
}

std::unique_ptr<CallResult> KQBatch::wait_group(const std::string& group, int32_t timeout_ms,
                                                const StopQuery& stop, bool& stopped) {
    return wait_matching(
        timeout_ms, [&group](const CallResult& r) { return r.group == group; }, stop, stopped);
}

// Jobs already sent are cancelled through their session and stay counted as outstanding; queued
// ones are dropped and yield no result. With 2 sent and 3 queued matches it returns 5 but passes
// only 3 to job_finished.
template <class Match>
int32_t KQBatch::cancel_matching(Match&& match) {
    int32_t count = 0;
    int removed = 0;
    {
        std::lock_guard lock(job_mutex_);
        std::vector<std::pair<std::shared_ptr<Client>, int32_t>> in_flight;
        for (const auto& [id, job] : job_table_)
            if (match(*job)) in_flight.emplace_back(job->session, id);
        for (const auto& [session, id] : in_flight) {
            session->cancel_request(id);
            ++count;
        }
        std::vector<std::shared_ptr<Task>> keep;
        std::shared_ptr<Task> job;
        // The queue is emptied and the kept jobs are pushed back in their old order, under one
        // lock so that no new job slips in between.
        while (queue_.try_pop(job)) {
            if (match(*job)) ++removed;
            else keep.push_back(std::move(job));
        }
        for (auto& k : keep) queue_.push(std::move(k));
    }
    if (removed) job_finished(removed);
    return count + removed;
}

int32_t KQBatch::cancel_job(int32_t job_id) {
    return cancel_matching([job_id](const Task& t) { return t.job_id == job_id; });
}

int32_t KQBatch::cancel_group(const std::string& group) {
    return cancel_matching([&group](const Task& t) { return t.group == group; });
}

int32_t KQBatch::set_parallel(int32_t n) {
    int32_t previous;
    {
        std::lock_guard lock(job_mutex_);
        previous = parallel_.exchange(n);
    }
    // Lets a raised bound take effect without waiting for a reply. A lowered one recalls nothing:
    // going from 8 to 2, no job is sent until fewer than 2 are in flight.
    wake();
    return previous;
}

void KQBatch::shutdown() {
    // Set before the wake, so that the batch thread finds it when it comes round; its wait for
    // replies has no time limit of its own.
    stop_.store(true);
    wake();
    if (thread_.joinable()) {
        // A thread cannot join itself, so a shutdown running on the batch thread detaches it
        // instead.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    std::lock_guard lock(result_mutex_);
    for (auto& r : finished_) r->release_values(&batch_state_);
    finished_.clear();
}

}  // namespace vyx::remote
