// bench_remote: the remote client against a raw TCP echo pair with the same message sizes and
// the same number of messages in flight, on loopback. The raw client comes twice: polling its
// socket for up to 100 microseconds before it blocks (as our callers poll for their replies: the
// peer the goals are set against) and blocking at once. Prints two tables: per case our median
// time per call, the polling pair's, their ratio and the goal (1.5 for single calls, 2 for
// batches) and whether every answer was the expected one; then the spread of the rounds, the
// blocking pair and the CPU time per call of each side; then, per thread, the CPU time and the
// times it went to sleep per call (our network thread's are the wake-ups replies cost it). Then
// the CPUs each side ran on.
//
//   bench_remote [--plugin PATH] [--short] [--rounds N] [--filter TEXT]
//
// --short runs tiny counts once: a check that every case still runs and answers correctly.
// Exit status: 0 when every answer was right, 1 otherwise, 2 on a usage or start-up problem.
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "peer_process.h"
#include "raw_pair.h"
#include "remote_side.h"
#include "thread_stats.h"
#include "vyx/embed.h"

using namespace vyx::remote::bench;

namespace {

struct Options {
    std::string plugin;
    bool short_mode = false;
    int rounds = 7;
    std::string filter;
};

bool parse(int argc, char** argv, Options& o) {
    std::error_code ec;
    o.plugin = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "plugins" / "remote_addon.so").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--short") o.short_mode = true;
        else if (a == "--plugin" && i + 1 < argc) o.plugin = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--filter" && i + 1 < argc) o.filter = argv[++i];
        else return false;
    }
    if (o.short_mode) o.rounds = 1;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// "min-max" of the rounds, in microseconds.
std::string spread(const std::vector<double>& v) {
    if (v.empty()) return "-";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f-%.1f", *lo * 1e6, *hi * 1e6);
    return text;
}

// The threads of a side: the calling thread, our network and batch threads, the server's.
enum Role { kCaller, kNetwork, kBatch, kServer, kRoles };
const char* const kRoleNames[kRoles] = {"caller", "network", "batch", "server"};

// One side of a case (ours, the polling pair, the blocking pair) over all rounds.
struct Side {
    std::vector<double> seconds_per_call;
    long calls = 0;
    uint64_t cpu_ns[kRoles] = {};
    uint64_t sleeps[kRoles] = {};  // voluntary context switches
    std::set<int> client_cpus, server_cpus;
    double cpu_us_per_call(int role) const { return calls ? static_cast<double>(cpu_ns[role]) / 1e3 / static_cast<double>(calls) : 0; }
    double sleeps_per_call(int role) const { return calls ? static_cast<double>(sleeps[role]) / static_cast<double>(calls) : 0; }
    double total_cpu_us_per_call() const {
        double sum = 0;
        for (int r = 0; r < kRoles; ++r) sum += cpu_us_per_call(r);
        return sum;
    }
};

struct Case {
    Case(std::string n, double g, int c, int p, const TObject* v)
        : name(std::move(n)), goal(g), count(c), parallel(p), value(v) {}
    std::string name;
    double goal;
    int count;             // calls or jobs per timing
    int parallel;          // 0: one call after the other
    const TObject* value;  // what every call sends and gets back
    std::size_t request_bytes = 0, reply_bytes = 0;
    Side ours, polling, blocking;
    bool ok = true;
};

// Times run() and notes what the threads of both processes did meanwhile.
void timed(Side& side, int count, pid_t peer, const std::function<bool()>& run, bool& ok) {
    const pid_t self = ::getpid();
    const auto client0 = thread_states(self), server0 = thread_states(peer);
    const auto t0 = std::chrono::steady_clock::now();
    ok = run() && ok;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto client1 = thread_states(self), server1 = thread_states(peer);
    const auto client = activity_between(client0, client1);
    const auto server = activity_between(server0, server1);
    side.seconds_per_call.push_back(seconds / count);
    side.calls += count;
    side.client_cpus.insert(client.cpus.begin(), client.cpus.end());
    side.server_cpus.insert(server.cpus.begin(), server.cpus.end());
    for (const auto& [tid, t] : client.threads) {
        auto it = client1.find(tid);
        const std::string name = it == client1.end() ? "" : it->second.name;
        const Role role = tid == self ? kCaller : name == "ClientBatchWork" ? kBatch : kNetwork;
        side.cpu_ns[role] += t.cpu_ns;
        side.sleeps[role] += t.sleeps;
    }
    for (const auto& [tid, t] : server.threads) {
        side.cpu_ns[kServer] += t.cpu_ns;
        side.sleeps[kServer] += t.sleeps;
    }
}

std::string affinity() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::set<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.insert(c);
    return cpu_list(cpus);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_remote [--plugin PATH] [--short] [--rounds N] [--filter TEXT]\n");
        return 2;
    }
    // Freed memory stays with the allocator instead of going back to the system after each
    // large message (as a host handling large messages would be set up); without this, every
    // call of the 64 KiB case pays page faults on both sides, which the raw pair never has.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    try {
        PeerProcess peer;  // forked before this process starts any thread
        RemoteSide remote(o.plugin, peer.ports().service);
        EchoClient polling(peer.ports().echo, std::chrono::microseconds(100));
        EchoClient blocking(peer.ports().echo, std::chrono::nanoseconds(0));

        VYX_State* L = vyx::embed::main_state();
        Value small, text_1k, text_64k;
        VYX_SetInt(L, small.get(), 7);
        VYX_SetString(L, text_1k.get(), std::string(1024, 'a').c_str());
        VYX_SetString(L, text_64k.get(), std::string(65536, 'b').c_str());

        const int calls = o.short_mode ? 20 : 2000;
        const int jobs = o.short_mode ? 100 : 10000;
        std::vector<Case> cases = {
            {"call, int", 1.5, calls, 0, small.get()},
            {"call, 1 KiB text", 1.5, calls, 0, text_1k.get()},
            {"call, 64 KiB text", 1.5, calls / 4, 0, text_64k.get()},
            {"batch " + std::to_string(jobs) + ", 1 in flight", 2.0, jobs, 1, small.get()},
            {"batch " + std::to_string(jobs) + ", 5 in flight", 2.0, jobs, 5, small.get()},
            {"batch " + std::to_string(jobs) + ", 50 in flight", 2.0, jobs, 50, small.get()},
        };
        if (!o.filter.empty())
            std::erase_if(cases, [&](const Case& c) { return c.name.find(o.filter) == std::string::npos; });
        // Frame sizes of each kind of call, and a warm-up of every side.
        for (Case& c : cases) {
            c.ok = remote.calls(o.short_mode ? 2 : 100, c.value);
            std::tie(c.request_bytes, c.reply_bytes) = remote.frame_sizes();
            c.ok = c.ok && polling.round_trips(o.short_mode ? 2 : 100, c.request_bytes, c.reply_bytes) &&
                   blocking.round_trips(o.short_mode ? 2 : 100, c.request_bytes, c.reply_bytes);
        }
        for (int round = 0; round < o.rounds; ++round) {
            for (Case& c : cases) {
                auto ours = [&] {
                    return c.parallel ? remote.batch(c.count, c.parallel, c.value) : remote.calls(c.count, c.value);
                };
                auto raw = [&](EchoClient& client) {
                    return [&] {
                        return c.parallel ? client.pipelined(c.count, c.parallel, c.request_bytes, c.reply_bytes)
                                          : client.round_trips(c.count, c.request_bytes, c.reply_bytes);
                    };
                };
                const std::function<bool()> runs[3] = {ours, raw(polling), raw(blocking)};
                Side* sides[3] = {&c.ours, &c.polling, &c.blocking};
                // Each side goes first in turn, so that none always meets a warmer machine.
                for (int k = 0; k < 3; ++k) {
                    const int i = (round + k) % 3;
                    timed(*sides[i], c.count, peer.pid(), runs[i], c.ok);
                }
            }
        }
        bool all_ok = true;
        std::printf("%-28s %8s %8s %9s %9s %7s %5s %5s %s\n", "case", "request", "reply", "ours us", "raw us",
                    "ratio", "goal", "", "answers");
        for (const Case& c : cases) {
            const double ours = median(c.ours.seconds_per_call) * 1e6, raw = median(c.polling.seconds_per_call) * 1e6;
            const double ratio = raw > 0 ? ours / raw : 0;
            all_ok = all_ok && c.ok;
            std::printf("%-28s %8zu %8zu %9.2f %9.2f %7.2f %5.1f %5s %s\n", c.name.c_str(), c.request_bytes,
                        c.reply_bytes, ours, raw, ratio, c.goal, ratio <= c.goal ? "met" : "MISS",
                        c.ok ? "right" : "WRONG");
        }
        std::printf("(raw: the client polling its socket for up to 100 us before it blocks; median of %d rounds;\n"
                    " bytes per frame; times per call or job)\n\n",
                    o.rounds);
        std::printf("%-28s %13s %13s %9s %13s %7s %9s %9s\n", "case", "ours range", "raw range", "blocking",
                    "blocking rng", "ratio", "ours cpu", "raw cpu");
        for (const Case& c : cases) {
            const double ours = median(c.ours.seconds_per_call) * 1e6;
            const double block = median(c.blocking.seconds_per_call) * 1e6;
            std::printf("%-28s %13s %13s %9.2f %13s %7.2f %9.2f %9.2f\n", c.name.c_str(),
                        spread(c.ours.seconds_per_call).c_str(), spread(c.polling.seconds_per_call).c_str(), block,
                        spread(c.blocking.seconds_per_call).c_str(), block > 0 ? ours / block : 0,
                        c.ours.total_cpu_us_per_call(), c.polling.total_cpu_us_per_call());
        }
        std::printf("(ranges: fastest-slowest round, us per call; blocking: the raw client blocking at once, and\n"
                    " ours against it; cpu: us of CPU per call or job, client and server processes together)\n\n");
        std::printf("%-28s %-9s %s\n", "case", "side", "per thread: us of CPU / times asleep, per call or job");
        for (const Case& c : cases) {
            const std::pair<const char*, const Side*> sides[] = {{"ours", &c.ours}, {"raw", &c.polling}, {"blocking", &c.blocking}};
            for (const auto& [label, side] : sides) {
                std::string line;
                for (int r = 0; r < kRoles; ++r) {
                    if (side->cpu_ns[r] == 0 && side->sleeps[r] == 0) continue;
                    char part[64];
                    std::snprintf(part, sizeof part, "  %s %.2f / %.3f", kRoleNames[r], side->cpu_us_per_call(r),
                                  side->sleeps_per_call(r));
                    line += part;
                }
                std::printf("%-28s %-9s%s\n", label == std::string("ours") ? c.name.c_str() : "", label, line.c_str());
            }
        }
        std::printf("(network: our network thread; its times asleep per call are the wake-ups replies cost it)\n\n");
        std::set<int> ours_client, ours_server, raw_client, raw_server;
        for (const Case& c : cases) {
            ours_client.insert(c.ours.client_cpus.begin(), c.ours.client_cpus.end());
            ours_server.insert(c.ours.server_cpus.begin(), c.ours.server_cpus.end());
            for (const Side* s : {&c.polling, &c.blocking}) {
                raw_client.insert(s->client_cpus.begin(), s->client_cpus.end());
                raw_server.insert(s->server_cpus.begin(), s->server_cpus.end());
            }
        }
        std::printf("CPUs allowed: %s; seen under the threads that ran (last CPU after each run):\n",
                    affinity().c_str());
        std::printf("  ours: client %s, test service %s; raw: client %s, echo server %s\n", cpu_list(ours_client).c_str(),
                    cpu_list(ours_server).c_str(), cpu_list(raw_client).c_str(), cpu_list(raw_server).c_str());
        return all_ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_remote: %s\n", e.what());
        return 2;
    }
}
