// Runs one benchmark row: a checked first call, then timed batches of calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench_case.h"
#include "plugin_session.h"

namespace vyx::array::bench {

struct TimingOptions {
    double min_seconds = 0.2;  // keep timing until this much time has passed ...
    int min_batches = 7;       // ... and at least this many batches ran
    int max_batches = 400;
    int warmup_batches = 2;
    double warmup_seconds = 0.02;  // ... and warm-up lasts at least this long (clock, caches)
    int64_t batch_work = 20000;  // elements per batch for small inputs (several calls a batch)
};

struct CaseResult {
    std::string status = "ok";  // ok, "n/a: why", "error: message"
    double median_ns = 0, p10_ns = 0, p90_ns = 0;
    int64_t calls = 0;
    std::optional<Checksum> checksum;
    std::string self_check = "-";  // ok, FAIL, or - (no reference)
};

class CaseRunner {
public:
    CaseRunner(PluginSession& session, TimingOptions timing) : s_(session), timing_(timing) {}

    // `inputs` are the case's arrays in order (owned by the caller, left unchanged).
    CaseResult run(const BenchCase& c, const std::vector<TObject*>& inputs);

private:
    int invoke(const BenchCase& c, const std::vector<TObject*>& inputs,
               std::vector<Value>& numbers, Value& result, Value& work);
    bool copy_into(const BenchCase& c, TObject* source, Value& work);
    void check(const BenchCase& c, CaseResult& r);

    PluginSession& s_;
    TimingOptions timing_;
};

}  // namespace vyx::array::bench
