// bench_remote: the remote client against a raw TCP echo pair with the same message sizes and
// the same number of messages in flight, on loopback. Prints one table: per case our median
// time per call, the raw pair's, their ratio and the goal (1.5 for single calls, 2 for
// batches), and whether every answer was the expected one.
//
//   bench_remote [--plugin PATH] [--short] [--rounds N] [--filter TEXT]
//
// --short runs tiny counts once: a check that every case still runs and answers correctly.
// Exit status: 0 when every answer was right, 1 otherwise, 2 on a usage or start-up problem.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "peer_process.h"
#include "raw_pair.h"
#include "remote_side.h"
#include "vyx/embed.h"

using namespace bench_remote;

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

double seconds(const std::function<bool()>& run, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Case {
    Case(std::string n, double g, int c, int p, const TObject* v)
        : name(std::move(n)), goal(g), count(c), parallel(p), value(v) {}
    std::string name;
    double goal;
    int count;             // calls or jobs per timing
    int parallel;          // 0: one call after the other
    const TObject* value;  // what every call sends and gets back
    std::size_t request_bytes = 0, reply_bytes = 0;
    std::vector<double> ours, raw;
    bool ok = true;
};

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
        EchoClient echo(peer.ports().echo);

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
        // Frame sizes of each kind of call, and a warm-up of both sides.
        for (Case& c : cases) {
            c.ok = remote.calls(o.short_mode ? 2 : 100, c.value);
            std::tie(c.request_bytes, c.reply_bytes) = remote.frame_sizes();
            c.ok = c.ok && echo.round_trips(o.short_mode ? 2 : 100, c.request_bytes, c.reply_bytes);
        }
        for (int round = 0; round < o.rounds; ++round) {
            for (Case& c : cases) {
                auto ours = [&] {
                    return c.parallel ? remote.batch(c.count, c.parallel, c.value) : remote.calls(c.count, c.value);
                };
                auto raw = [&] {
                    return c.parallel ? echo.pipelined(c.count, c.parallel, c.request_bytes, c.reply_bytes)
                                      : echo.round_trips(c.count, c.request_bytes, c.reply_bytes);
                };
                // Alternate which side goes first, so that neither always meets a warmer machine.
                if (round % 2 == 0) {
                    c.ours.push_back(seconds(ours, c.ok) / c.count);
                    c.raw.push_back(seconds(raw, c.ok) / c.count);
                } else {
                    c.raw.push_back(seconds(raw, c.ok) / c.count);
                    c.ours.push_back(seconds(ours, c.ok) / c.count);
                }
            }
        }
        bool all_ok = true;
        std::printf("%-28s %9s %9s %9s %10s %7s %6s %5s %s\n", "case", "request", "reply", "ours us", "raw us",
                    "ratio", "goal", "", "answers");
        for (const Case& c : cases) {
            const double ours = median(c.ours) * 1e6, raw = median(c.raw) * 1e6;
            const double ratio = raw > 0 ? ours / raw : 0;
            all_ok = all_ok && c.ok;
            std::printf("%-28s %9zu %9zu %9.2f %10.2f %7.2f %6.1f %5s %s\n", c.name.c_str(), c.request_bytes,
                        c.reply_bytes, ours, raw, ratio, c.goal, ratio <= c.goal ? "met" : "MISS",
                        c.ok ? "right" : "WRONG");
        }
        std::printf("(median of %d rounds; bytes per frame; times per call or job)\n", o.rounds);
        return all_ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_remote: %s\n", e.what());
        return 2;
    }
}
