#!/usr/bin/python3
"""Runs both sides of the array benchmark row by row, in turns: our driver (bench_arrays --serve,
started by this program) times a row, then numpy times the same row here, and so on for the
given number of rounds before the next row. The two measurements of a row are thus seconds apart,
not minutes, so a change of load on a shared machine moves both alike. Both sides run on the CPUs
this program was pinned to (the driver inherits them); the side that waits sleeps on a pipe.

    lockstep.py --out-dir DIR [--rounds N] [--min-time S] [--short] -- BENCH_ARRAYS [ARGS...]

Writes DIR/ours-R.csv and DIR/numpy-R.csv for each round R (the formats of bench_arrays --csv
and numpy_bench.py), which merge_rounds.py and compare_table.py read. Exit status: that of the
driver (1 when a row failed its self-check), or 2 when the driver could not be run.
"""
import argparse
import csv
import io
import os
import subprocess
import sys

import numpy_bench

NUMPY_FIELDS = ["id", "status", "median_ns", "p10_ns", "p90_ns", "calls", "checksum", "scale",
                "count"]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--min-time", type=float, default=0.2)
    ap.add_argument("--short", action="store_true")
    ap.add_argument("driver", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    driver = [a for a in args.driver if a != "--"]
    if not driver:
        ap.error("the bench_arrays command is missing")
    command = driver + ["--serve", "--min-time", str(args.min_time)]
    if args.short:
        command.append("--short")
    log_name = os.path.join(args.out_dir, "ours.log")
    with open(log_name, "w") as log:
        proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=log, text=True, bufsize=1)
        header = proc.stdout.readline()
        count_line = proc.stdout.readline().split()
        if not header.startswith("id,") or len(count_line) != 2 or count_line[0] != "rows":
            print("lockstep: bench_arrays did not start (see %s)" % log_name, file=sys.stderr)
            proc.kill()
            return 2
        rows = int(count_line[1])
        last_use = {}
        for _ in range(rows):
            _, i, *recipes = proc.stdout.readline().rstrip("\n").split(" ")
            for t in filter(None, "".join(recipes).split("+")):
                last_use[t] = int(i)

        ours = [[] for _ in range(args.rounds)]
        theirs = [[] for _ in range(args.rounds)]
        cache = {}
        step = max(1, rows // 10)
        for i in range(rows):
            if i % step == 0:
                print("row %d of %d (load average %s)" % (i, rows, load_average()), flush=True)
            for r in range(args.rounds):
                proc.stdin.write("%d\n" % i)
                proc.stdin.flush()
                line = proc.stdout.readline()
                if not line:
                    print("lockstep: bench_arrays stopped at row %d (see %s)" % (i, log_name),
                          file=sys.stderr)
                    return 2
                row = next(csv.DictReader(io.StringIO(header + line)))
                ours[r].append(row)
                if row["status"] != "ok":
                    res = {"status": "skipped"}
                else:
                    try:
                        res = numpy_bench.run_row(row, cache, args.min_time, args.short)
                    except Exception as e:  # report the row, keep going
                        res = {"status": "error: %s" % e}
                res["id"] = row["id"]
                theirs[r].append(res)
            for t in [t for t, last in last_use.items() if last == i]:
                cache.pop(t, None)
        proc.stdin.close()
        status = proc.wait()

    fields = header.strip().split(",")
    for r in range(args.rounds):
        with open(os.path.join(args.out_dir, "ours-%d.csv" % (r + 1)), "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=fields)
            w.writeheader()
            w.writerows(ours[r])
        with open(os.path.join(args.out_dir, "numpy-%d.csv" % (r + 1)), "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=NUMPY_FIELDS)
            w.writeheader()
            w.writerows(theirs[r])
    return status


if __name__ == "__main__":
    sys.exit(main())
