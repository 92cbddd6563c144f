#!/usr/bin/python3
"""Times numpy on the rows bench_arrays wrote, with the same data, and writes its own CSV.

    numpy_bench.py --cases OURS.csv --out NUMPY.csv [--min-time S] [--short]

Inputs come from the recipes in OURS.csv ("gen/elem/d1xd2/seed"), generated with the same
splitmix64 formulas as data_recipe.h; the input sums bench_arrays read back from the plug-in are
compared with numpy's data first, so both sides provably work on the same values. Only rows that
ran on our side are timed here.
"""
import argparse
import csv
import sys
import time

import numpy as np

DTYPES = {"double": np.float64, "int": np.int32, "int64": np.int64}
CHECKSUM_SAMPLES = 1000
WARMUP_SECONDS = 0.02
U64 = np.uint64


def splitmix64(seed, idx):
    with np.errstate(over="ignore"):
        z = U64(seed) + (idx.astype(U64) + U64(1)) * U64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> U64(30))) * U64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> U64(27))) * U64(0x94D049BB133111EB)
        return z ^ (z >> U64(31))


def unit_real(seed, idx):
    return (splitmix64(seed, idx) >> U64(11)).astype(np.float64) * 2.0**-53


def recipe_values(gen, shape, seed):
    """Row-major values of a recipe as float64 (exact for the integer generators)."""
    count = int(np.prod(shape))
    idx = np.arange(count, dtype=np.int64)
    if gen == "u01":
        return unit_real(seed, idx)
    if gen == "u05":
        return 0.5 + unit_real(seed, idx)
    if gen in ("small", "nz", "wide", "bins"):
        mod = {"small": 200, "nz": 200, "wide": 100000, "bins": 1000}[gen]
        v = (splitmix64(seed, idx) % U64(mod)).astype(np.float64)
        return v + 1.0 if gen == "nz" else v
    if gen == "perm":
        with np.errstate(over="ignore"):
            return ((idx.astype(U64) * U64(2654435761)) & U64(0x7FFFFFFF)).astype(np.float64)
    if gen in ("mat", "spd"):
        n = shape[-1]
        row, col = idx // n, idx % n
        if gen == "spd":
            row, col = np.minimum(row, col), np.maximum(row, col)
        v = (unit_real(seed, row * n + col) - 0.5) / np.sqrt(float(n))
        return np.where(row == col, v + 1.0, v)
    raise ValueError("unknown generator " + gen)


def make_input(text):
    gen, elem, dims, seed = text.split("/")
    shape = tuple(int(d) for d in dims.split("x"))
    values = recipe_values(gen, shape, int(seed))
    return values.astype(DTYPES[elem]).reshape(shape)


def checksum(values, absolute=False):
    """Same weighted sample as array_io.cpp: (sum, scale, count)."""
    flat = np.asarray(values).reshape(-1)
    count = flat.size
    m = min(count, CHECKSUM_SAMPLES)
    if m == 0:
        return 0.0, 0.0, 0
    k = np.arange(m, dtype=np.int64)
    v = flat[(k * count) // m].astype(np.float64)
    if absolute:
        v = np.abs(v)
    terms = (1.0 + (k % 7)) * v
    total = 0.0
    for t in terms.tolist():  # sequential, as the C++ side adds
        total += t
    return total, float(np.sum(np.abs(terms))), count


def parse_params(text):
    params = {}
    for part in filter(None, (text or "").split(";")):
        key, value = part.split("=", 1)
        params[key] = value
    return params


def number(spec):
    elem, value = spec.split(":")
    return DTYPES[elem](float(value)) if elem != "double" else float(value)


BINARY = {"+": np.add, "*": np.multiply, "<": np.less}


def divide_for(dtype):
    # Our integer `/` truncates toward zero; on the non-negative benchmark data that is //.
    return np.true_divide if dtype == np.float64 else np.floor_divide


def build_call(row, inputs, params):
    """Answers (call, needs_fresh_copy): call(work) runs the operation once and returns the result."""
    op, variant = row["op"], row["variant"]
    numbers = [number(params[k]) for k in sorted(k for k in params if k.startswith("n"))]
    a = inputs[0]
    b = inputs[1] if len(inputs) > 1 else None
    if op in ("+", "*", "/", "<"):
        f = BINARY.get(op) or divide_for(a.dtype)
        if variant in ("arr", "bcast"):
            return (lambda work: f(a, b)), False
        if variant == "inplace":
            return (lambda work: f(work, b, out=work)), True
        if variant == "inplace_s":
            s = numbers[0]
            return (lambda work: f(work, s, out=work)), True
    simple = {
        "xexp": np.exp, "xlog": np.log, "xsin": np.sin, "xsinh": np.sinh, "xtanh": np.tanh,
        "xsqrt": np.sqrt, "xabs": np.abs,
        "xsum": lambda x: np.sum(x, dtype=x.dtype),  # int sums stay in their width, like ours
        "xamax": np.amax, "xargmin": np.argmin, "xmean": np.mean, "xvariance": np.var,
        "xsort": np.sort, "xargsort": np.argsort, "xunique": np.unique, "xmedian": np.median,
        "xbincount": np.bincount,
        "xinv": np.linalg.inv, "xdet": np.linalg.det, "xcholesky": np.linalg.cholesky,
        "xeigh": np.linalg.eigh, "xsvd": np.linalg.svd, "xqr": np.linalg.qr,
        "xpinv": lambda x: np.linalg.pinv(x, rcond=1e-15),
    }
    if op in simple:
        f = simple[op]
        return (lambda work: f(a)), False
    if op == "xpartition":
        kth = int(numbers[0])
        return (lambda work: np.partition(a, kth)), False
    if op == "xhistogram":
        bins = int(numbers[0])
        return (lambda work: np.histogram(a, bins=bins)[0]), False
    if op == "xdot":
        return (lambda work: np.dot(a, b)), False
    if op == "xsolve":
        return (lambda work: np.linalg.solve(a, b)), False
    if op == "xlstsq":
        return (lambda work: np.linalg.lstsq(a, b, rcond=-1)), False
    raise ValueError("no numpy form for " + op)


def time_call(call, fresh, source, work_elems, min_time, short):
    inner = max(1, min(1000, 20000 // max(work_elems, 1)))
    warmup, min_batches, max_batches = (0, 1, 1) if short else (2, 7, 400)
    per_call = []
    start = time.perf_counter()
    batch = -warmup
    work = None
    while True:
        if fresh:
            work = source.copy()
        t0 = time.perf_counter_ns()
        for _ in range(inner):
            call(work)
        t1 = time.perf_counter_ns()
        if batch == -1 and time.perf_counter() - start < WARMUP_SECONDS and not short:
            continue  # warm-up lasts WARMUP_SECONDS as well (clock, caches), as on our side
        if batch == 0:
            start = time.perf_counter()
        if batch >= 0:
            per_call.append((t1 - t0) / inner)
            done = batch + 1
            elapsed = time.perf_counter() - start
            if (elapsed >= min_time and done >= min_batches) or done >= max_batches:
                break
        batch += 1
    per_call = np.array(per_call)
    return (float(np.quantile(per_call, 0.5)), float(np.quantile(per_call, 0.1)),
            float(np.quantile(per_call, 0.9)), len(per_call) * inner)


def work_of(row, inputs):
    if row["op"] == "xdot" or row["op"] in ("xinv", "xsolve", "xdet", "xcholesky", "xeigh",
                                            "xsvd", "xqr", "xlstsq", "xpinv"):
        n = inputs[0].shape[-1]
        return {"vv": n, "mv": n * n}.get(row["variant"], n * n * n)
    return max(x.size for x in inputs)


def run_row(row, cache, min_time, short):
    params = parse_params(row["params"])
    texts = row["inputs"].split("+") if row["inputs"] else []
    for t in texts:
        if t not in cache:
            cache[t] = make_input(t)
    inputs = [cache[t] for t in texts]
    # The data must be what bench_arrays wrote into the plug-in.
    for t, x, want in zip(texts, inputs, row["input_sums"].split("|")):
        got = checksum(x)[0]
        if want and float(want) != got:
            return {"status": "error: input %s differs (%r vs %r)" % (t, got, float(want))}
    call, fresh = build_call(row, inputs, params)
    result = call(inputs[0].copy() if fresh else None)
    if "item" in params:
        result = result[int(params["item"])]
    if "pick" in params:
        result = np.asarray(result).reshape(-1)[int(params["pick"])]
    total, scale, count = checksum(result, absolute="abs" in params)
    median, p10, p90, calls = time_call(call, fresh, inputs[0], work_of(row, inputs), min_time,
                                        short)
    return {"status": "ok", "median_ns": median, "p10_ns": p10, "p90_ns": p90, "calls": calls,
            "checksum": total, "scale": scale, "count": count}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--min-time", type=float, default=0.2)
    ap.add_argument("--short", action="store_true")
    args = ap.parse_args()

    with open(args.cases, newline="") as f:
        rows = list(csv.DictReader(f))
    fields = ["id", "status", "median_ns", "p10_ns", "p90_ns", "calls", "checksum", "scale",
              "count"]
    cache = {}
    last_use = {}
    for i, row in enumerate(rows):
        for t in filter(None, row["inputs"].split("+")):
            last_use[t] = i
    with open(args.out, "w", newline="") as f:
        out = csv.DictWriter(f, fieldnames=fields)
        out.writeheader()
        for i, row in enumerate(rows):
            if row["status"] != "ok":
                res = {"status": "skipped"}
            else:
                try:
                    res = run_row(row, cache, args.min_time, args.short)
                except Exception as e:  # report the row, keep going
                    res = {"status": "error: %s" % e}
            res["id"] = row["id"]
            out.writerow(res)
            f.flush()
            for t in [t for t, last in last_use.items() if last == i]:
                cache.pop(t, None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
