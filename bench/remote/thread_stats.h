// What the threads of a process did during a timed run, read from /proc before and after it:
// CPU time (schedstat), the CPU each thread last ran on, and how often it went to sleep
// (voluntary context switches). Reading happens outside the timed part.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace vyx::remote::bench {

struct ThreadState {
    std::string name;
    uint64_t cpu_ns = 0;
    uint64_t sleeps = 0;  // voluntary context switches
    int last_cpu = -1;
};

// Every thread of a process by thread id.
std::map<pid_t, ThreadState> thread_states(pid_t pid);

// The difference between two readings of one process.
struct ThreadDelta {
    uint64_t cpu_ns = 0;
    uint64_t sleeps = 0;  // voluntary context switches
};
struct ThreadActivity {
    std::set<int> cpus;                     // CPUs last seen under threads that ran meanwhile
    std::map<pid_t, ThreadDelta> threads;  // the threads that ran
};
ThreadActivity activity_between(const std::map<pid_t, ThreadState>& before,
                                const std::map<pid_t, ThreadState>& after);

// "2,3,5" (or "-" for none).
std::string cpu_list(const std::set<int>& cpus);

}  // namespace vyx::remote::bench
