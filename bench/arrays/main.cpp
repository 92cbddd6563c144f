// bench_arrays: times the array plug-in's operations through the host interface and prints one
// CSV row per operation (timings, a checksum of the answer, and a self-check against a plain
// C++ computation where one is cheap). numpy_bench.py times numpy on the same rows and data;
// compare_table.py joins both.
//
//   bench_arrays [--plugin PATH] [--short] [--csv FILE] [--filter TEXT] [--min-time SECONDS]
//   (--filter keeps the rows whose label holds TEXT, or one of its '|'-separated parts)
//   bench_arrays --serve [--plugin PATH] [--short] [--filter TEXT] [--min-time SECONDS]
//
// With --serve the rows run on request, so that another program can time its side of each row
// right after ours (lockstep.py): the driver prints the CSV header, a line "rows N" and for each
// row a line "inputs I RECIPES" on standard output, then reads row numbers (0 .. N-1, each as
// often as wanted, in ascending order) from standard input and answers each with that row's CSV
// line; the readable log goes to standard error.
//
// Exit status: 0 when every row ran (or is not available yet) and agreed with its reference,
// 1 when a row failed its self-check or raised an error, 2 on a usage or loading problem.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "array_io.h"
#include "bench_case.h"
#include "blas_info.h"
#include "case_runner.h"
#include "plugin_session.h"

namespace bench = vyx::array::bench;

namespace {

struct Options {
    std::string plugin;
    std::string csv;
    std::string filter;
    bool short_mode = false;
    bool serve = false;
    double min_seconds = 0.2;
};

std::string default_plugin_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path() / "plugins" / "ndarray_addon.so").string();
}

bool parse(int argc, char** argv, Options& o) {
    o.plugin = default_plugin_path();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--short") o.short_mode = true;
        else if (a == "--serve") o.serve = true;
        else if (a == "--plugin" && (v = next())) o.plugin = v;
        else if (a == "--csv" && (v = next())) o.csv = v;
        else if (a == "--filter" && (v = next())) o.filter = v;
        else if (a == "--min-time" && (v = next())) o.min_seconds = std::atof(v);
        else return false;
    }
    return true;
}

std::string csv_field(std::string s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch == '\n' ? ' ' : ch);
    return out + "\"";
}

std::string num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Arrays of the recipes, kept while a later row still needs them.
class InputCache {
public:
    explicit InputCache(bench::PluginSession& s) : s_(s) {}

    // The array, or null with the reason in `why`.
    TObject* get(const bench::Recipe& r, std::string& why, std::string& input_sum) {
        auto key = r.text();
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            Entry e;
            auto array = bench::make_array(s_, r, e.why);
            if (array) {
                // Read the data back through the plug-in: the fill must have landed.
                std::string read_why;
                auto got = bench::result_checksum(s_, array->get(), false, read_why);
                auto want = bench::checksum_sampled(
                    r.count(), [&](int64_t p) { return bench::recipe_value(r, p); });
                if (!got) {
                    e.why = "read-back " + read_why;
                } else if (got->sum != want.sum || got->count != want.count) {
                    e.why = "read-back differs from the data written";
                } else {
                    e.sum = num(want.sum);
                    e.array.emplace(std::move(*array));
                }
            }
            it = entries_.emplace(key, std::move(e)).first;
        }
        why = it->second.why;
        input_sum = it->second.sum;
        return it->second.array ? it->second.array->get() : nullptr;
    }

    void drop(const std::string& key) { entries_.erase(key); }
    bool holds(const std::string& key) const { return entries_.count(key) != 0; }

private:
    struct Entry {
        std::optional<bench::Value> array;
        std::string why;
        std::string sum;
    };
    bench::PluginSession& s_;
    std::map<std::string, Entry> entries_;
};

const char* const kTypeNames[] = {"$xboolarray", "$xintarray", "$xint64array", "$xdoublearray"};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: bench_arrays [--serve] [--plugin PATH] [--short] [--csv FILE] "
                     "[--filter TEXT] [--min-time SECONDS]\n";
        return 2;
    }
    // In serve mode standard output carries the CSV lines only.
    std::ostream& log = o.serve ? std::cerr : std::cout;
    std::optional<bench::PluginSession> session;
    try {
        session.emplace(o.plugin);
    } catch (const std::exception& e) {
        std::cerr << "bench_arrays: " << e.what() << "\n";
        return 2;
    }
    bench::PluginSession& s = *session;

    int failures = 0;
    log << "plug-in: " << o.plugin << "\n";
    log << "registered functions: " << s.function_count() << " (registration calls "
        << s.registration_calls() << ")\n";
    if (s.registration_calls() != 1 || s.function_count() != 93) {
        log << "SELF-CHECK FAIL: expected one registration of 93 functions\n";
        ++failures;
    }
    for (const char* name : kTypeNames) {
        if (!VYX_FindAnyMan(name)) {
            log << "SELF-CHECK FAIL: object type " << name << " not registered\n";
            ++failures;
        }
    }
    for (const char* var : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "OPENBLAS_CORETYPE",
                            "OPENBLAS_L2_SIZE"}) {
        const char* v = std::getenv(var);
        log << var << "=" << (v ? v : "(unset)") << "\n";
    }

    std::ofstream csv_file;
    std::ostream* csv = nullptr;
    if (o.serve) {
        csv = &std::cout;
    } else if (!o.csv.empty()) {
        csv_file.open(o.csv);
        if (!csv_file) {
            std::cerr << "bench_arrays: cannot write " << o.csv << "\n";
            return 2;
        }
        csv = &csv_file;
    }
    if (csv) {
        *csv << "id,op,variant,dtype,size,inputs,params,status,median_ns,p10_ns,p90_ns,calls,"
                "checksum,scale,count,rel_tol,abs_tol,input_sums,self_check\n";
    }

    std::vector<bench::BenchCase> cases = bench::all_cases({o.short_mode});
    if (!o.filter.empty()) {
        // Alternatives separated by '|': a row stays when its label holds any of them.
        std::vector<std::string> wanted;
        for (std::size_t start = 0;;) {
            const std::size_t bar = o.filter.find('|', start);
            wanted.push_back(o.filter.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        std::erase_if(cases, [&](const bench::BenchCase& c) {
            const std::string label = c.op + " " + c.variant + " " + bench::elem_name(c.elem) + " " + c.size;
            return std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                return label.find(w) != std::string::npos;
            });
        });
    }
    // Last row that uses each input, so big arrays go as soon as they are done with.
    std::map<std::string, size_t> last_use;
    for (size_t i = 0; i < cases.size(); ++i)
        for (const auto& r : cases[i].inputs) last_use[r.text()] = i;

    bench::TimingOptions timing;
    timing.min_seconds = o.min_seconds;
    if (o.short_mode) {
        timing = bench::TimingOptions{0.0, 1, 1, 0, 0.0, 1};
    }
    bench::CaseRunner runner(s, timing);
    InputCache cache(s);

    char line[256];
    std::snprintf(line, sizeof line, "%-12s %-10s %-7s %-10s %-28s %14s %8s\n", "op", "variant",
                  "dtype", "size", "status", "median_ns", "check");
    log << line;
    // Runs row i and writes its CSV line.
    auto run_row = [&](size_t i) {
        const bench::BenchCase& c = cases[i];
        // Inputs only earlier rows needed go first.
        for (const auto& [text, last] : last_use)
            if (last < i && cache.holds(text)) cache.drop(text);
        std::vector<TObject*> inputs;
        std::string why, recipes, sums;
        for (const auto& r : c.inputs) {
            std::string sum;
            std::string input_why;
            TObject* a = cache.get(r, input_why, sum);
            if (!recipes.empty()) recipes += '+';
            recipes += r.text();
            if (!sums.empty()) sums += '|';
            sums += sum;
            if (!a && why.empty()) why = input_why;
            inputs.push_back(a);
        }
        bench::CaseResult res;
        if (!why.empty()) {
            res.status = "n/a: input " + why;
            if (why.find("differs") != std::string::npos) {
                res.status = "error: input " + why;
            }
        } else {
            res = runner.run(c, inputs);
        }
        if (res.status.rfind("error", 0) == 0 || res.self_check.rfind("FAIL", 0) == 0) ++failures;
        std::snprintf(line, sizeof line, "%-12s %-10s %-7s %-10s %-28.28s %14.0f %8.8s\n",
                      c.op.c_str(), c.variant.c_str(), bench::elem_name(c.elem), c.size.c_str(),
                      res.status.c_str(), res.median_ns, res.self_check.c_str());
        log << line;
        if (res.self_check.rfind("FAIL", 0) == 0 || res.status.rfind("error", 0) == 0)
            log << "    " << res.status << " " << res.self_check << "\n";
        log.flush();
        if (csv) {
            const bench::Checksum cs = res.checksum.value_or(bench::Checksum{});
            *csv << i << "," << csv_field(c.op) << "," << c.variant << "," << bench::elem_name(c.elem)
                 << "," << c.size << "," << recipes << "," << csv_field(c.params()) << ","
                 << csv_field(res.status) << "," << num(res.median_ns) << "," << num(res.p10_ns)
                 << "," << num(res.p90_ns) << "," << res.calls << ","
                 << (res.checksum ? num(cs.sum) : "") << "," << (res.checksum ? num(cs.scale) : "")
                 << "," << (res.checksum ? std::to_string(cs.count) : "") << "," << num(c.rel_tol)
                 << "," << num(c.abs_tol) << "," << sums << "," << csv_field(res.self_check) << "\n";
            csv->flush();
        }
    };
    if (o.serve) {
        std::cout << "rows " << cases.size() << "\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string recipes;
            for (const auto& r : cases[i].inputs) {
                if (!recipes.empty()) recipes += '+';
                recipes += r.text();
            }
            std::cout << "inputs " << i << " " << recipes << "\n";
        }
        std::cout << std::flush;
        size_t previous = 0;
        std::string request;
        while (std::getline(std::cin, request)) {
            char* end = nullptr;
            const unsigned long long i = std::strtoull(request.c_str(), &end, 10);
            if (end == request.c_str() || i >= cases.size() || i < previous) {
                std::cerr << "bench_arrays: bad row request \"" << request << "\"\n";
                return 2;
            }
            previous = static_cast<size_t>(i);
            run_row(previous);
        }
    } else {
        for (size_t i = 0; i < cases.size(); ++i) run_row(i);
    }
    // The plug-in opens its BLAS at the first linear-algebra row.
    log << "blas: " << bench::loaded_blas_description() << "\n";
    log << (failures ? "SELF-CHECK: " + std::to_string(failures) + " failure(s)\n"
                     : std::string("SELF-CHECK: ok\n"));
    return failures ? 1 : 0;
}
