#include "bench_natives.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "vyx/embed.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::database::bench {
namespace {

// Serial day number of 2000-01-01 (days since 1899-12-30): the first date of the data set.
constexpr double kFirstDay = 36526;

// bench_columns(n): the data set as column vectors, row k being
//   i = k, d = k * 0.25 + 0.5, s = "row-<k>", dt = 2000-01-01 + (k mod 10000) days,
//   b = 2^32 + 7k (64-bit).
// peers.py builds the same rows.
int bench_columns(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_NumberCheck(&args[0])) return 0;
    const int32_t n = VYX_AsInt(&args[0]);
    Hash* t = VYX_ForceTable(L, result, 5);
    Hash* i = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "i"), n);
    Hash* d = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "d"), n);
    Hash* s = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "s"), n);
    Hash* dt = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "dt"), n);
    Hash* b = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "b"), n);
    char text[32];
    for (int32_t k = 0; k < n; ++k) {
        VYX_SetInt(L, VYX_HashSetInt(L, i, k), k);
        VYX_SetReal(L, VYX_HashSetInt(L, d, k), k * 0.25 + 0.5);
        const int len = std::snprintf(text, sizeof text, "row-%d", k);
        VYX_SetStringEx(L, VYX_HashSetInt(L, s, k), text, len);
        VYX_SetReal(L, VYX_HashSetInt(L, dt, k), kFirstDay + k % 10000);
        VYX_SetInt64(L, VYX_HashSetInt(L, b, k), (int64_t{1} << 32) + 7 * int64_t{k});
    }
    return 1;
}

// bench_clock(): seconds of a monotonic clock.
int bench_clock(VYX_State* L, TObject*, int, TObject* result) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    VYX_SetReal(L, result, std::chrono::duration<double>(now).count());
    return 1;
}

// bench_cpu(): seconds of CPU time the process has used (user and system).
int bench_cpu(VYX_State* L, TObject*, int, TObject* result) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    VYX_SetReal(L, result, static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
    return 1;
}

// The CPUs the process may run on and the one it ran on last, as "3+4:4" (a CSV field).
std::string cpus_field() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::string allowed;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) {
                if (!allowed.empty()) allowed += '+';
                allowed += std::to_string(c);
            }
    return allowed + ":" + std::to_string(sched_getcpu());
}

int64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::strtoll(line.c_str() + n, nullptr, 10);
    return -1;
}

// bench_mem_mark(): resets the process's peak resident size to its current size and answers
// that size in KiB (the start of a measured operation).
int bench_mem_mark(VYX_State* L, TObject*, int, TObject* result) {
    std::ofstream("/proc/self/clear_refs") << "5";
    VYX_SetInt64(L, result, status_kb("VmRSS:"));
    return 1;
}

// bench_mem_peak(): the peak resident size since the last mark, in KiB.
int bench_mem_peak(VYX_State* L, TObject*, int, TObject* result) {
    VYX_SetInt64(L, result, status_kb("VmHWM:"));
    return 1;
}

double number_of(const TObject* v) { return v && VYX_NumberCheck(v) ? VYX_AsDouble(v) : 0.0; }

// Days after 2000-01-01 of a date value: a serial, or "YYYY-MM-DD" text.
double days_of(const TObject* v) {
    if (!v) return 0;
    if (VYX_NumberCheck(v)) return VYX_AsDouble(v) - kFirstDay;
    if (VYX_StringCheck(v)) {
        int y = 0, m = 0, d = 0;
        if (std::sscanf(VYX_AsString(v), "%d-%d-%d", &y, &m, &d) != 3) return 0;
        // days from civil (proleptic Gregorian), relative to 2000-01-01
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097.0 + doe - 719468 - 10957;
    }
    return 0;
}

// bench_checksum(rows): array("n", "si", "sd", "sl", "sdt", "sb") over a table of fetched rows:
// the row count, the sums of i, d, the lengths of s, the days of dt and b.
int bench_checksum(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || vyx_type(&args[0]) != VT_TABLE) return 0;
    Hash* rows = static_cast<Hash*>(vyx_payload_ptr(&args[0]));
    double n = 0, si = 0, sd = 0, sl = 0, sdt = 0, sb = 0;
    int32_t low = 0, high = -1;
    VYX_HashGetBounds(rows, &low, &high);
    for (int32_t k = low; k <= high; ++k) {
        TObject* row = VYX_HashGetInt(rows, k);
        if (vyx_type(row) != VT_TABLE) continue;
        Hash* r = static_cast<Hash*>(vyx_payload_ptr(row));
        ++n;
        si += number_of(VYX_HashGetSZString(L, r, "i"));
        sd += number_of(VYX_HashGetSZString(L, r, "d"));
        const TObject* s = VYX_HashGetSZString(L, r, "s");
        if (s && VYX_StringCheck(s)) sl += VYX_StringLen(s);
        sdt += days_of(VYX_HashGetSZString(L, r, "dt"));
        sb += number_of(VYX_HashGetSZString(L, r, "b"));
    }
    Hash* out = VYX_ForceTable(L, result, 6);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "n"), n);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "si"), si);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "sd"), sd);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "sl"), sl);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "sdt"), sdt);
    VYX_SetReal(L, VYX_HashSetSZString(L, out, "sb"), sb);
    return 1;
}

std::string text_of(const TObject* v) {
    if (!v) return {};
    if (VYX_StringCheck(v)) return std::string(VYX_AsString(v), static_cast<std::size_t>(VYX_StringLen(v)));
    if (VYX_NumberCheck(v)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", VYX_AsDouble(v));
        return buf;
    }
    return {};
}

std::string csv_field(std::string s) {
    for (char& c : s)
        if (c == ',' || c == '\n' || c == '\r' || c == '"') c = ' ';
    return s;
}

// bench_report(case, db, rows, seconds, cpu_seconds, mark_kb, peak_kb, written, checksum |
// message): one CSV line on standard output: side, case, db, rows, seconds, CPU seconds, peak
// KiB above the mark, rows written, the six checksum fields, the CPUs (cpus_field), the error
// message.
int bench_report(VYX_State* L, TObject* args, int argc, TObject*) {
    if (argc < 9) return 0;
    const double peak = number_of(&args[6]) - number_of(&args[5]);
    std::string line = "ours";
    auto field = [&line](const std::string& text) {
        line += ',';
        line += text;
    };
    field(csv_field(text_of(&args[0])));
    field(csv_field(text_of(&args[1])));
    field(text_of(&args[2]));
    field(text_of(&args[3]));
    field(text_of(&args[4]));
    field(std::to_string(static_cast<int64_t>(peak < 0 ? 0 : peak)));
    field(text_of(&args[7]));
    std::string error;
    if (vyx_type(&args[8]) == VT_TABLE) {
        Hash* c = static_cast<Hash*>(vyx_payload_ptr(&args[8]));
        for (const char* key : {"n", "si", "sd", "sl", "sdt", "sb"}) field(text_of(VYX_HashGetSZString(L, c, key)));
    } else {
        for (int k = 0; k < 6; ++k) field("");
        error = csv_field(text_of(&args[8]));
    }
    field(cpus_field());
    field(error);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

void register_bench_functions() {
    vyx::embed::register_function("bench_columns", bench_columns);
    vyx::embed::register_function("bench_clock", bench_clock);
    vyx::embed::register_function("bench_cpu", bench_cpu);
    vyx::embed::register_function("bench_mem_mark", bench_mem_mark);
    vyx::embed::register_function("bench_mem_peak", bench_mem_peak);
    vyx::embed::register_function("bench_checksum", bench_checksum);
    vyx::embed::register_function("bench_report", bench_report);
}

}  // namespace vyx::database::bench
