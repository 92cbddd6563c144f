#!/usr/bin/python3
"""Joins the CSVs of bench_arrays and numpy_bench.py into one table and cross-checks answers.

    compare_table.py OURS.csv NUMPY.csv [--markdown]

Ratio = our median / numpy's median (above 1: we are slower). Exit status 1 when an answer
differs from numpy's beyond the row's tolerance or a row failed on either side.
"""
import argparse
import csv
import statistics
import sys


def fmt_time(ns):
    if ns is None:
        return "n/a"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.0f ns" % ns


def as_float(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def size_elements(size):
    try:
        return int(size)
    except ValueError:
        return None


def large(line):
    """Rows at 10^5 elements and up, products at n >= 256 and decompositions at 256 x 256."""
    op, size = line[0], line[3]
    if "x" in size:
        return int(size.split("x")[0]) >= 256
    n = size_elements(size) or 0
    return n >= 256 if op == "xdot" else n >= 100000


def cross_check(ours, theirs):
    if not ours["status"].startswith("ok"):
        return ""
    if not theirs or theirs["status"] != "ok":
        return "numpy " + (theirs["status"] if theirs else "missing")
    a, b = float(ours["checksum"]), float(theirs["checksum"])
    if int(ours["count"]) != int(theirs["count"]):
        return "MISMATCH count %s vs %s" % (ours["count"], theirs["count"])
    tol = float(ours["rel_tol"]) * max(float(ours["scale"]), float(theirs["scale"])) + \
        float(ours["abs_tol"])
    if abs(a - b) > tol:
        return "MISMATCH %.12g vs %.12g" % (a, b)
    return "same"


ELEMENTWISE_FUNCTIONS = ("xexp", "xlog", "xsin", "xsinh", "xtanh", "xsqrt", "xabs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("numpy")
    ap.add_argument("--markdown", action="store_true")
    args = ap.parse_args()
    with open(args.ours, newline="") as f:
        ours = list(csv.DictReader(f))
    numpy_rows = {}
    if args.numpy:
        with open(args.numpy, newline="") as f:
            numpy_rows = {r["id"]: r for r in csv.DictReader(f)}

    header = ["operation", "variant", "type", "size", "ours", "numpy", "ratio", "answers"]
    lines = []
    problems = 0
    timed = {}
    for r in ours:
        theirs = numpy_rows.get(r["id"])
        ok = r["status"] == "ok"
        our_ns = as_float(r["median_ns"]) if ok else None
        their_ns = as_float(theirs["median_ns"]) if theirs and theirs["status"] == "ok" else None
        ratio = "%.2f" % (our_ns / their_ns) if our_ns and their_ns else "n/a"
        check = cross_check(r, theirs) if ok else r["status"]
        if check.startswith("MISMATCH") or check.startswith("numpy error") or \
                r["status"].startswith("error") or r["self_check"].startswith("FAIL"):
            problems += 1
        if r["self_check"].startswith("FAIL"):
            check += " (self-check FAIL)"
        lines.append([r["op"], r["variant"], r["dtype"], r["size"],
                      fmt_time(our_ns) if ok else "n/a", fmt_time(their_ns), ratio, check])
        timed[(r["op"], r["variant"], r["dtype"], r["size"])] = (our_ns, their_ns)

    if args.markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for line in lines:
            print("| " + " | ".join(line) + " |")
    else:
        widths = [max(len(str(x)) for x in col) for col in zip(header, *lines)]
        for line in [header] + lines:
            print("  ".join(str(x).ljust(w) for x, w in zip(line, widths)).rstrip())

    # Per-call overhead: the part of a 10^3-element call that does not scale with the size,
    # estimated as t(10^3) - t(10^5) / 100 on each side.
    print("\nper-call overhead at 10^3 elements (t(1e3) - t(1e5)/100):")
    for (op, variant, dtype, size), (o_small, n_small) in timed.items():
        if size != "1000":
            continue
        o_big, n_big = timed.get((op, variant, dtype, "100000"), (None, None))
        if None in (o_small, n_small, o_big, n_big):
            continue
        print("  %-11s %-9s %-6s ours %8s  numpy %8s" % (
            op, variant, dtype, fmt_time(max(o_small - o_big / 100, 0)),
            fmt_time(max(n_small - n_big / 100, 0))))

    slower = [l for l in lines if l[6] != "n/a" and float(l[6]) > 1.10 and large(l)]
    for line in slower:
        print("  slower: " + " ".join(line[:4]) + "  ratio " + line[6])
    print("\nslower than numpy by more than 10%% at 10^5 elements and up: %d row(s)" % len(slower))
    # Element-wise rows: the operators and the functions of one array, at every size.
    elementwise = sorted(float(l[6]) for l in lines if l[6] != "n/a" and
                         (l[0] in ("+", "*", "/", "<") or l[0] in ELEMENTWISE_FUNCTIONS))
    if elementwise:
        print("median ratio of the %d element-wise rows: %.2f" % (
            len(elementwise), statistics.median(elementwise)))
    print("answers: %s" % ("all agree" if problems == 0 else "%d problem row(s)" % problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
