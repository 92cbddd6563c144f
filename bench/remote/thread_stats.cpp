/*
 * Samples per-thread counters from /proc and subtracts two samples to show which threads ran in
 * between. thread_states keeps nothing between calls, so the caller holds both maps and passes the
 * earlier one first to activity_between. cpu_list turns the resulting CPU set into text.
 */
#include "thread_stats.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace vyx::remote::bench {

namespace {

// A file that cannot be opened, as when a thread has just exited, gives empty text, which the
// parsers turn into 0 or -1.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Field 39 of /proc/.../stat (1-based), counted after the name in parentheses.
int last_cpu_of(const std::string& stat) {
    // The name may itself contain ')', so the last one ends it: "7 (a) b) S 1" continues at "S".
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 39 && fields >> field; ++i)
        if (i == 39) return std::atoi(field.c_str());
    return -1;
}

uint64_t voluntary_switches(const std::string& status) {
    const std::string key = "voluntary_ctxt_switches:";
    // The leading newline keeps "nonvoluntary_ctxt_switches:" from matching.
    const std::size_t at = status.find("\n" + key);
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + 1 + key.size(), nullptr, 10);
}

}  // namespace

std::map<pid_t, ThreadState> thread_states(pid_t pid) {
    std::map<pid_t, ThreadState> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string base = dir + "/" + e->d_name;
        ThreadState s;
        s.name = read_text(base + "/comm");
        if (!s.name.empty() && s.name.back() == '\n') s.name.pop_back();
        // strtoull stops at the first space, so only the leading number, the CPU time, is taken.
        s.cpu_ns = std::strtoull(read_text(base + "/schedstat").c_str(), nullptr, 10);
        s.sleeps = voluntary_switches(read_text(base + "/status"));
        s.last_cpu = last_cpu_of(read_text(base + "/stat"));
        out[static_cast<pid_t>(std::atoi(e->d_name))] = s;
    }
    ::closedir(d);
    return out;
}

ThreadActivity activity_between(const std::map<pid_t, ThreadState>& before,
                                const std::map<pid_t, ThreadState>& after) {
    ThreadActivity a;
    for (const auto& [tid, now] : after) {
        auto it = before.find(tid);
        // A thread absent from the earlier reading started meanwhile and counts from zero.
        const uint64_t cpu0 = it == before.end() ? 0 : it->second.cpu_ns;
        const uint64_t sleeps0 = it == before.end() ? 0 : it->second.sleeps;
        if (now.cpu_ns <= cpu0) continue;  // did not run meanwhile
        if (now.last_cpu >= 0) a.cpus.insert(now.last_cpu);
        a.threads[tid] = ThreadDelta{now.cpu_ns - cpu0, now.sleeps - sleeps0};
    }
    return a;
}

std::string cpu_list(const std::set<int>& cpus) {
    std::string s;
    for (int c : cpus) {
        if (!s.empty()) s += ',';
        s += std::to_string(c);
    }
    return s.empty() ? "-" : s;
}

}  // namespace vyx::remote::bench
