#!/usr/bin/python3
"""Runs the database benchmark: each case on each database, ours (bench_database) and the peer
(peers.py), each run in a process of its own, interleaved and repeated; checks every answer and
prints one table of medians and ratios (ours / peer; above 1 means we are slower or bigger), the
spread of the rounds, the CPUs both sides ran on and the load average before and after.

    run_bench.py --driver BENCH_DATABASE --config DIR [--short] [--repeat R] [--rows N]
                 [--insert-rows M] [--select-rows S] [--odbc-rows K]
                 [--cases copy,fetch,select,insert] [--dbs sqlite,pg,...] [--cpus LIST] [--csv FILE]

Rows: N (default 1,000,000) for copy and fetch on the native routes, K (default 100,000) on the
ODBC routes (both sides take minutes per million rows there), M (default 10,000) single inserts,
S (default 100,000) single-row selects.

DIR holds the dbi.ini of scripts/db-servers (pg, pgodbc, my, myodbc); without it only SQLite
runs. --short: small sizes, one round, correctness only (timings printed, never judged).
Exit status 1 when a run failed or an answer differs from the data set's own sums."""
import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = ["side", "case", "db", "rows", "seconds", "cpu_seconds", "peak_kb", "written", "n", "si", "sd", "sl",
          "sdt", "sb", "cpus", "error"]
# (case, db) -> (what the ratio is held to, time goal, memory goal); fetch is timed with the
# release of its rows
GOALS = {
    ("copy", "pg"): ("time", 2.0, None),
    ("copy", "sqlite"): ("time", 2.0, None),
    ("fetch", "pg"): ("time+memory", 1.0, 1.5),
    ("fetch", "sqlite"): ("time+memory", 1.0, 1.5),
    ("select", "sqlite"): ("time", 1.2, None),
    ("insert", "pg"): ("time", 1.5, None),
    ("insert", "my"): ("time", 1.2, None),
}


def expected_sums(n):
    """The checksum fields of the first n rows of the data set (see bench_natives.cpp)."""
    return [float(n), n * (n - 1) / 2, sum(k * 0.25 + 0.5 for k in range(n)),
            float(sum(len("row-%d" % k) for k in range(n))), float(sum(k % 10000 for k in range(n))),
            float(sum((1 << 32) + 7 * k for k in range(n)))]


def parse_line(text):
    for line in reversed(text.strip().splitlines()):
        parts = line.split(",")
        if len(parts) == len(FIELDS):
            return dict(zip(FIELDS, parts))
    return None


def run(cmd, env, timeout):
    try:
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timed out after %ds" % timeout
    row = parse_line(p.stdout)
    if row is None or (p.returncode not in (0, 3)):
        err = (p.stderr.strip().splitlines() or ["exit status %d" % p.returncode])[-1]
        return row, err
    return row, None


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def case_rows(a, case, db):
    if case == "insert":
        return a.insert_rows
    if case == "select":
        return a.select_rows
    return a.odbc_rows if db.endswith("odbc") else a.rows


def short_db(db):
    return "sqlite" if db.startswith("sqlite://") else db


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--config", default="")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--insert-rows", type=int, default=10000)
    ap.add_argument("--select-rows", type=int, default=100000)
    ap.add_argument("--odbc-rows", type=int, default=100000)
    ap.add_argument("--cases", default="copy,fetch,select,insert")
    ap.add_argument("--dbs", default="sqlite,pg,pgodbc,my,myodbc")
    ap.add_argument("--cpus", default="")
    ap.add_argument("--csv", default="")
    a = ap.parse_args()
    if a.short:
        a.repeat, a.rows, a.insert_rows, a.select_rows, a.odbc_rows = 1, 2000, 200, 200, 2000

    work = tempfile.mkdtemp(prefix="vyx-bench-db.")
    sqlite_uri = "sqlite://" + os.path.join(work, "bench.db")
    have_servers = bool(a.config) and os.path.exists(os.path.join(a.config, "dbi.ini"))
    dbs = []
    for name in a.dbs.split(","):
        if name == "sqlite":
            dbs.append(sqlite_uri)
        elif have_servers:
            dbs.append(name)
    if not have_servers:
        print("database servers are not running (no dbi.ini in %r): PostgreSQL and MariaDB skipped" % a.config)
    env = dict(os.environ)
    if have_servers:
        env["VYX_DBI_CONFIG_DIR"] = a.config
        # the servers' ODBC driver list: drivers with their logging off (no log files left behind)
        if os.path.exists(os.path.join(a.config, "odbcinst.ini")):
            env["ODBCSYSINI"] = a.config
    pin = ["taskset", "-c", a.cpus] if a.cpus and shutil.which("taskset") else []
    ours_cmd = pin + [a.driver, "--script", os.path.join(HERE, "cases.vyx")]
    peer_cmd = pin + [sys.executable, os.path.join(HERE, "peers.py"), "--config", a.config or work]
    timeout = 120 if a.short else 3600

    failures = []
    results = []  # parsed rows
    cases = a.cases.split(",")
    load_before = load_average()
    try:
        for case, prepare in (("fetch", "prepare"), ("select", "prepare_select")):
            if case not in cases:
                continue
            for db in dbs:
                row, err = run(ours_cmd + ["--case", prepare, "--db", db, "--rows", str(case_rows(a, case, db))], env,
                               timeout)
                if err:
                    failures.append("%s %s: %s" % (prepare, short_db(db), err))
        for rep in range(a.repeat):
            for case in cases:
                for db in dbs:
                    rows = case_rows(a, case, db)
                    args = ["--case", case, "--db", db, "--rows", str(rows)]
                    sides = [("ours", ours_cmd), ("peer", peer_cmd)]
                    if rep % 2:
                        sides.reverse()
                    for side, cmd in sides:
                        row, err = run(cmd + args, env, timeout)
                        if row is not None and row["error"].startswith("not installed"):
                            if rep == 0:
                                print("peer of %s on %s skipped: %s" % (case, short_db(db), row["error"]))
                            continue
                        if err or row is None or row["error"]:
                            failures.append("%s %s %s: %s" % (side, case, short_db(db),
                                                               err or (row or {}).get("error", "no answer")))
                            continue
                        row["db"] = short_db(db)
                        results.append(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # every answer against the data set's own sums
    sums = {}
    for row in results:
        n = int(row["rows"])
        if n not in sums:
            sums[n] = expected_sums(n)
        got = [float(row[k]) for k in ("n", "si", "sd", "sl", "sdt", "sb")]
        bad = [k for k, g, e in zip(("n", "si", "sd", "sl", "sdt", "sb"), got, sums[n])
               if abs(g - e) > 1e-9 * max(1.0, abs(e))]
        if int(row["written"]) != n:
            bad.append("written %s" % row["written"])
        if bad:
            failures.append("%s %s %s: answer differs from the data set (%s)" % (row["side"], row["case"], row["db"],
                                                                                 ", ".join(bad)))
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=FIELDS)
            w.writeheader()
            w.writerows(results)

    print("load average before: %s; after: %s" % (load_before, load_average()))
    print_table(results, cases, [short_db(d) for d in dbs], a.short)
    print_cpus(results)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def spread(rs, key):
    """(max - min) / median of the rounds, in percent; None with fewer than two rounds."""
    values = [float(r[key]) for r in rs]
    if len(values) < 2 or not statistics.median(values):
        return None
    return 100.0 * (max(values) - min(values)) / statistics.median(values)


def print_table(results, cases, dbs, short):
    header = ["case", "db", "rows", "ours s", "+-%", "peer", "peer s", "+-%", "time x", "ours cpu", "peer cpu",
              "cpu x", "ours MiB", "peer MiB", "mem x", "goal"]
    lines = []
    for case in cases:
        for db in dbs:
            ours = [r for r in results if r["case"] == case and r["db"] == db and r["side"] == "ours"]
            peer = [r for r in results if r["case"] == case and r["db"] == db and r["side"] != "ours"]
            if not ours and not peer:
                continue
            med = lambda rs, k: statistics.median(float(r[k]) for r in rs) if rs else None
            ot, pt = med(ours, "seconds"), med(peer, "seconds")
            oc, pc = med(ours, "cpu_seconds"), med(peer, "cpu_seconds")
            om, pm = med(ours, "peak_kb"), med(peer, "peak_kb")
            tx = ot / pt if ot and pt else None
            cx = oc / pc if oc and pc else None
            mx = om / pm if om and pm else None
            goal = GOALS.get((case, db))
            verdict = ""
            if goal and tx is not None and not short:
                ok = tx <= goal[1] and (goal[2] is None or (mx is not None and mx <= goal[2]))
                verdict = "%s<=%g%s: %s" % ("t", goal[1], " m<=%g" % goal[2] if goal[2] else "",
                                           "met" if ok else "MISSED")
            fmt = lambda v, p="%.3f": "-" if v is None else p % v
            lines.append([case, db, (ours or peer)[0]["rows"], fmt(ot), fmt(spread(ours, "seconds"), "%.0f"),
                          peer[0]["side"] if peer else "-", fmt(pt), fmt(spread(peer, "seconds"), "%.0f"),
                          fmt(tx, "%.2f"), fmt(oc), fmt(pc), fmt(cx, "%.2f"), fmt(om and om / 1024, "%.1f"),
                          fmt(pm and pm / 1024, "%.1f"), fmt(mx, "%.2f"), verdict])
    widths = [max(len(str(x)) for x in col) for col in zip(header, *lines)] if lines else [len(h) for h in header]
    out = lambda cells: print("| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |")
    out(header)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        out(line)
    print("(s: median wall-clock seconds; +-%: spread of the rounds, (max - min) / median; cpu: median CPU "
          "seconds of the client process, the servers' not counted)")
    if short:
        print("(short mode: sizes too small for the timings to mean anything; answers checked)")


def print_cpus(results):
    """The CPUs each side was allowed and the ones its processes last ran on."""
    for side in ("ours", "peer"):
        allowed, ran = set(), set()
        for r in results:
            if (r["side"] == "ours") != (side == "ours") or ":" not in r["cpus"]:
                continue
            cpus, last = r["cpus"].split(":", 1)
            allowed.add(cpus.replace("+", ","))
            ran.add(last)
        if allowed:
            print("%s: allowed CPUs %s; ran on CPU %s" % (side, " / ".join(sorted(allowed)),
                                                           ", ".join(sorted(ran, key=int))))


if __name__ == "__main__":
    sys.exit(main())
