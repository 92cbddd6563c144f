// A blocking queue of tasks: workers wait in pop() while it is empty; close() wakes them all.
// A closed queue still hands out what it holds.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyx::interp::jobs {

template <class T>
class MessageQueue {
public:
    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue() { close(); }

    void push(T item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    // Blocks while the queue is empty and open; empty when it was closed with nothing left.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // Takes every queued item whose name() equals name out of the queue, keeping the order of
    // the others, and hands them back.
    template <class NameOf>
    std::vector<T> remove_by_name(const std::string& name, NameOf name_of) {
        std::vector<T> removed;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = items_.begin(); it != items_.end();) {
            if (name_of(*it) == name) {
                removed.push_back(std::move(*it));
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }

    // Empties the queue and hands back what it held.
    std::deque<T> drain() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool closed_ = false;
    std::deque<T> items_;
};

}  // namespace vyx::interp::jobs
