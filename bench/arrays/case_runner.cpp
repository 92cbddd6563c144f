/*
 * Runs one benchmark row in two phases: a first call that settles status and checksum, then
 * batches of calls whose times become quantiles. run() converts the row's numbers to script values
 * and sends each call through invoke(), which picks a function or operator call by the row's kind.
 * In-place rows work on a copy that copy_into() renews before the first call and before each
 * batch. A problem in the first phase returns early without timings, whereas a failed self-check
 * is recorded and the row is still timed.
 */
#include "case_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vyx::array::bench {

namespace {

Value number_value(VYX_State* L, const NumberArg& n) {
    switch (n.elem) {
        case Elem::Double: return real_value(L, n.value);
        case Elem::Int: return int_value(L, static_cast<int32_t>(n.value));
        case Elem::Int64: return int64_value(L, static_cast<int64_t>(n.value));
    }
    return Value(L);
}

bool in_place(const BenchCase& c) {
    return c.kind == CallKind::InPlace || c.kind == CallKind::InPlaceScalar;
}

// Interpolates between sorted neighbours: {10, 20, 30, 40} with q = 0.5 gives position 1.5 and so
// 25. v must not be empty, or size() - 1 wraps around.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(pos));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

// A fresh copy of `source` in `work` (self + 0 through the operator), for the in-place rows.
bool CaseRunner::copy_into(const BenchCase& c, TObject* source, Value& work) {
    work.clear();
    // The zero has the row's element type, which keeps the addition from mixing types.
    Value zero = number_value(s_.state(), NumberArg{c.elem, 0.0});
    return s_.op(OP_ADD, source, zero.get(), work.get()) && work.type() == VT_OBJECT;
}

int CaseRunner::invoke(const BenchCase& c, const std::vector<TObject*>& inputs,
                       std::vector<Value>& numbers, Value& result, Value& work) {
    switch (c.kind) {
        case CallKind::Function: {
            std::vector<const TObject*> args(inputs.begin(), inputs.end());
            for (auto& n : numbers) args.push_back(n.get());
            return s_.call(c.op, args, result);
        }
        case CallKind::Operator:
            return s_.op(c.opcode, inputs[0], inputs.size() > 1 ? inputs[1] : numbers[0].get(),
                         result.get());
        case CallKind::InPlace:
            return s_.op(c.opcode, work.get(), inputs[1], work.get());
        case CallKind::InPlaceScalar:
            return s_.op(c.opcode, work.get(), numbers[0].get(), work.get());
    }
    return 0;
}

CaseResult CaseRunner::run(const BenchCase& c, const std::vector<TObject*>& inputs) {
    CaseResult r;
    VYX_State* L = s_.state();
    std::vector<Value> numbers;
    for (const auto& n : c.numbers) numbers.push_back(number_value(L, n));
    Value result(L), work(L);

    // First call: availability, errors and the checksum.
    if (in_place(c) && !copy_into(c, inputs[0], work)) {
        r.status = "n/a: copy for in-place";
        return r;
    }
    const int rc = invoke(c, inputs, numbers, result, work);
    // Looked at before rc, so that an error message takes precedence over a bare "n/a".
    if (auto error = s_.take_error()) {
        r.status = "error: " + *error;
        return r;
    }
    if (rc == 0) {
        r.status = "n/a";
        return r;
    }
    TObject* answer = in_place(c) ? work.get() : result.get();
    Value slot(L);
    if (c.table_item >= 0) {
        if (vyx_type(answer) != VT_TABLE) {
            r.status = "n/a: no table result";
            return r;
        }
        TObject* cell = VYX_HashGetInt(static_cast<Hash*>(vyx_payload_ptr(answer)), c.table_item);
        if (!cell) {
            r.status = "n/a: table slot missing";
            return r;
        }
        answer = cell;
    }
    std::string why;
    if (c.pick >= 0) {
        auto shape = vyx_type(answer) == VT_OBJECT ? array_shape(s_, answer) : std::nullopt;
        auto v = shape ? array_element(s_, answer, *shape, c.pick) : std::nullopt;
        if (v) r.checksum = checksum_of({*v});
        else why = "element read n/a";
    } else {
        r.checksum = result_checksum(s_, answer, c.absolute, why);
    }
    if (!r.checksum) {
        r.status = "n/a: " + why;
        return r;
    }
    // Must wait until the checksum is taken, because answer may point into the table that result
    // holds.
    result.clear();
    check(c, r);

    // Timed batches.
    const int64_t inner = std::clamp<int64_t>(timing_.batch_work / std::max<int64_t>(c.work, 1), 1, 1000);
    std::vector<double> per_call;
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    const auto warmup_start = start;
    // Negative batch numbers are warm-up and are not recorded; measuring starts at 0.
    for (int batch = -timing_.warmup_batches;; ++batch) {
        // Runs before t0, so the copy is not timed. The inner calls of one batch pile up on the
        // same copy.
        if (in_place(c)) copy_into(c, inputs[0], work);
        const auto t0 = clock::now();
        for (int64_t k = 0; k < inner; ++k) {
            invoke(c, inputs, numbers, result, work);
            result.clear();
        }
        const auto t1 = clock::now();
        // At -1 the extra decrement and the loop's increment cancel out, so warm-up repeats until
        // its time is reached.
        if (batch < 0) {
            // Warm-up goes on until it has lasted warmup_seconds as well.
            if (batch == -1 &&
                std::chrono::duration<double>(t1 - warmup_start).count() < timing_.warmup_seconds)
                --batch;
            start = t1;
            continue;
        }
        per_call.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                           static_cast<double>(inner));
        const double elapsed = std::chrono::duration<double>(t1 - start).count();
        const int done = batch + 1;
        if ((elapsed >= timing_.min_seconds && done >= timing_.min_batches) ||
            done >= timing_.max_batches)
            break;
    }
    // Return codes are ignored in the loop, so errors of timed calls surface here, and the timings
    // are filled in regardless.
    if (auto error = s_.take_error()) r.status = "error (timed calls): " + *error;
    r.calls = static_cast<int64_t>(per_call.size()) * inner;
    r.median_ns = quantile(per_call, 0.5);
    r.p10_ns = quantile(per_call, 0.1);
    r.p90_ns = quantile(per_call, 0.9);
    return r;
}

void CaseRunner::check(const BenchCase& c, CaseResult& r) {
    if (!c.reference) return;
    std::vector<std::vector<double>> values;
    // Inputs are regenerated from the recipes and not read back from the plug-in, so the reference
    // does not depend on array reads.
    for (const auto& recipe : c.inputs) values.push_back(recipe_values(recipe));
    const Checksum want = c.reference(values);
    const Checksum& got = *r.checksum;
    // scale adds absolute values, so the tolerance does not shrink when positive and negative
    // samples cancel in the sum. A scale of 4000 with rel_tol 1e-12 allows 4e-9 plus abs_tol.
    const double tol = c.rel_tol * std::max(want.scale, got.scale) + c.abs_tol;
    const bool ok = want.count == got.count && std::fabs(want.sum - got.sum) <= tol;
    r.self_check = ok ? "ok" : "FAIL";
    if (!ok) {
        char text[200];
        std::snprintf(text, sizeof text, "FAIL (want %.17g over %lld, got %.17g over %lld)",
                      want.sum, static_cast<long long>(want.count), got.sum,
                      static_cast<long long>(got.count));
        r.self_check = text;
    }
}

}  // namespace vyx::array::bench
