// The one "tg_timer" thread of the process, which runs the time-outs of every task group's
// waits. Made on first use; stopped and joined at process exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vyx::interp::jobs {

using TimerId = uint64_t;

// Runs fire() on the timer thread once `delay` has passed, unless the timer is cancelled first.
// A negative or zero delay fires as soon as the timer thread gets to it.
TimerId arm_timer(std::chrono::milliseconds delay, std::function<void()> fire);
// Forgets a timer that has not fired; a fired or unknown one is ignored.
void cancel_timer(TimerId id);
// Starts the timer thread (first use only).
void start_timer_thread();

}  // namespace vyx::interp::jobs
