#!/usr/bin/python3
"""The peers of the database benchmark: what a user would run instead of the plug-in, on the same
data, tables and servers. One case per process; prints one CSV line in bench_database's columns
(side, case, db, rows, seconds, peak KiB above the mark, rows written, n, si, sd, sl, sdt, sb,
error), the side being the peer's name.

    peers.py --case copy|fetch|insert --db NAME --rows N --config DIR

NAME is a database name of DIR/dbi.ini (pg, pgodbc, my, myodbc) or sqlite:///FILE.
  copy    pg: psql \\copy of a CSV file; pgodbc, myodbc: pyodbc executemany with
          fast_executemany; my: MySQLdb executemany; sqlite: sqlite3 executemany
  fetch   psycopg2, pyodbc, MySQLdb or sqlite3: execute + fetchall of the table cases.vyx
          loaded (bench_f, bench_f_<db> on the servers), then the rows and the cursor released
          (both timed)
  select  one parameterised execute + fetchall per row of the table cases.vyx loaded (bench_s,
          bench_s_<db>), each selecting that row
  insert  one parameterised execute per row, in one transaction (psycopg2, pyodbc, MySQLdb,
          sqlite3)
Time is wall-clock; CPU time is the peer process's own (for psql \copy, the psql process's).
Exit status 3 when the peer's module or program is not installed (the line names it)."""
import argparse
import configparser
import datetime
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

FIRST_DAY = datetime.date(2000, 1, 1)
COLUMNS = "i, d, s, dt, b"


def data_rows(n):
    """Row k: k, k * 0.25 + 0.5, "row-<k>", 2000-01-01 + (k mod 10000) days, 2^32 + 7k
    (bench_natives.cpp builds the same rows)."""
    days = [FIRST_DAY + datetime.timedelta(days=j) for j in range(min(n, 10000))]
    return [(k, k * 0.25 + 0.5, "row-%d" % k, days[k % 10000], (1 << 32) + 7 * k) for k in range(n)]


def dialect(db):
    if db in ("pg", "pgodbc"):
        return "pg"
    if db in ("my", "myodbc"):
        return "my"
    return "sqlite"


def table_ddl(db, table):
    return {
        "pg": "create table %s (i integer, d double precision, s varchar(64), dt date, b bigint)",
        "my": "create table %s (i integer, d double, s varchar(64), dt date, b bigint)",
        "sqlite": "create table %s (i integer, d real, s text, dt date, b integer)",
    }[dialect(db)] % table


def verify_sql(db, table):
    return {
        "pg": "select count(*)::float8, sum(i)::float8, sum(d), sum(length(s))::float8, "
              "sum(dt - date '2000-01-01')::float8, sum(b)::float8 from %s",
        "my": "select cast(count(*) as double), cast(sum(i) as double), cast(sum(d) as double), "
              "cast(sum(length(s)) as double), cast(sum(datediff(dt, '2000-01-01')) as double), "
              "cast(sum(b) as double) from %s",
        "sqlite": "select total(1), total(i), total(d), total(length(s)), "
                  "total(julianday(dt) - julianday('2000-01-01')), total(b) from %s",
    }[dialect(db)] % table


def fetch_table(db):
    """The table fetch reads (cases.vyx loads it): one per database name on the servers."""
    return "bench_f" if "://" in db else "bench_f_" + db


def select_table(db):
    """The table select reads (cases.vyx loads it)."""
    return "bench_s" if "://" in db else "bench_s_" + db


def mark_of(paramstyle):
    return "%s" if paramstyle in ("format", "pyformat") else "?"


def placeholders(paramstyle):
    return ", ".join([mark_of(paramstyle)] * 5)


class Missing(Exception):
    pass


def read_urls(config_dir):
    parser = configparser.ConfigParser(interpolation=None, inline_comment_prefixes=None)
    parser.read(os.path.join(config_dir, "dbi.ini"))
    return {s[3:]: parser[s]["url"] for s in parser.sections() if s.startswith("db:")}


def connect(db, urls):
    """The peer module and a connection for a database name."""
    if db.startswith("sqlite://"):
        import sqlite3
        return sqlite3, sqlite3.connect(db[len("sqlite://"):])
    url = urls[db]
    scheme, rest = url.split("://", 1)
    try:
        if scheme == "postgresql":
            import psycopg2 as module
            return module, module.connect(rest)
        if scheme == "odbc":
            import pyodbc as module
            return module, module.connect(rest)
        if scheme == "mysql":
            import MySQLdb as module
            kv = dict(item.split("=", 1) for item in rest.split(";") if item)
            return module, module.connect(host=kv["host"], port=int(kv["port"]), user=kv["user"],
                                          passwd=kv["password"], db=kv["db"])
    except ImportError as e:
        raise Missing(e.name)
    raise ValueError("no peer for " + db)


def peer_name(db, case, urls):
    if db.startswith("sqlite://"):
        return "sqlite3"
    scheme = urls[db].split("://", 1)[0]
    if scheme == "postgresql":
        return "psql" if case == "copy" else "psycopg2"
    return {"odbc": "pyodbc", "mysql": "MySQLdb"}[scheme]


def cpus_field():
    """The CPUs this process may run on and the one it ran on last, as "3+4:4"."""
    allowed = "+".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    with open("/proc/self/stat") as f:
        last = f.read().rsplit(")", 1)[1].split()[36]
    return "%s:%s" % (allowed, last)


def cpu_seconds():
    return time.process_time()


def mem_mark():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return status_kb("VmRSS")


def status_kb(field):
    with open("/proc/self/status") as f:
        return int(re.search(field + r":\s+(\d+)", f.read()).group(1))


def fresh_table(conn, db, table):
    cur = conn.cursor()
    cur.execute("drop table if exists " + table)
    cur.execute(table_ddl(db, table))
    conn.commit()


def verify(conn, db, table):
    cur = conn.cursor()
    cur.execute(verify_sql(db, table))
    return [float(v) for v in cur.fetchone()]


def checksum(rows):
    n = si = sd = sl = sdt = sb = 0
    for i, d, s, dt, b in rows:
        n += 1
        si += i
        sd += d
        sl += len(s)
        if isinstance(dt, str):
            dt = datetime.date.fromisoformat(dt)
        sdt += (dt - FIRST_DAY).days
        sb += b
    return [float(v) for v in (n, si, sd, sl, sdt, sb)]


def psql_copy(conninfo, db, rows):
    """psql \\copy of the data set written as CSV (the file is written before the clock starts).
    CPU time and peak memory are the psql process's own (its resource usage as it ends)."""
    if not shutil_which("psql"):
        raise Missing("psql")
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        for i, d, s, dt, b in data_rows(rows):
            f.write("%d,%r,%s,%s,%d\n" % (i, d, s, dt.isoformat(), b))
        path = f.name
    try:
        psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", conninfo, "-c"]
        subprocess.run(psql + ["drop table if exists bench_t; " + table_ddl(db, "bench_t")], check=True,
                       stdout=subprocess.DEVNULL)
        t0 = time.perf_counter()
        child = subprocess.Popen(psql + ["\\copy bench_t (%s) from '%s' with (format csv)" % (COLUMNS, path)],
                                 stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        t1 = time.perf_counter()
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise RuntimeError("psql \\copy exited with %d" % child.returncode)
        out = subprocess.run(["psql", "-X", "-At", "-F", ",", conninfo, "-c", verify_sql(db, "bench_t")],
                             check=True, capture_output=True, text=True).stdout
        return (t1 - t0, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, rows,
                [float(v) for v in out.strip().split(",")])
    finally:
        os.unlink(path)


def shutil_which(name):
    import shutil
    return shutil.which(name)


def run_case(case, db, rows, urls):
    if case == "copy" and not db.startswith("sqlite://") and urls[db].startswith("postgresql://"):
        return psql_copy(urls[db].split("://", 1)[1], db, rows)
    module, conn = connect(db, urls)
    if case == "fetch":
        cur = conn.cursor()
        mark = mem_mark()
        t0, c0 = time.perf_counter(), cpu_seconds()
        cur.execute("select %s from %s" % (COLUMNS, fetch_table(db)))
        result = cur.fetchall()
        t1, c1 = time.perf_counter(), cpu_seconds()
        peak = status_kb("VmHWM") - mark
        n, sums = len(result), checksum(result)
        # the release, as a script's next assignment releases its rows: the rows and the cursor
        # (which still holds the driver's copy of the result)
        t2, c2 = time.perf_counter(), cpu_seconds()
        cur.close()
        del result, cur
        t3, c3 = time.perf_counter(), cpu_seconds()
        return (t1 - t0) + (t3 - t2), (c1 - c0) + (c3 - c2), peak, n, sums
    if case == "select":
        sql = "select %s from %s where i = %s and d > %s and s <> %s" % (
            (COLUMNS, select_table(db)) + (mark_of(module.paramstyle),) * 3)
        cur = conn.cursor()
        got = []
        mark = mem_mark()
        t0, c0 = time.perf_counter(), cpu_seconds()
        for k in range(rows):
            cur.execute(sql, (k, k * 0.25, "x"))
            got.extend(cur.fetchall())
        t1, c1 = time.perf_counter(), cpu_seconds()
        peak = status_kb("VmHWM") - mark
        return t1 - t0, c1 - c0, peak, len(got), checksum(got)
    data = data_rows(rows)
    fresh_table(conn, db, "bench_t")
    sql = "insert into bench_t (%s) values (%s)" % (COLUMNS, placeholders(module.paramstyle))
    cur = conn.cursor()
    if case == "copy" and module.__name__ == "pyodbc":
        # array binding; declared sizes, as the MariaDB driver's own description of the text
        # column makes pyodbc ask for more memory than there is
        cur.fast_executemany = True
        cur.setinputsizes([(module.SQL_INTEGER, 0, 0), (module.SQL_DOUBLE, 0, 0), (module.SQL_VARCHAR, 64, 0),
                           (module.SQL_TYPE_DATE, 0, 0), (module.SQL_BIGINT, 0, 0)])
    mark = mem_mark()
    t0, c0 = time.perf_counter(), cpu_seconds()
    if case == "copy":
        cur.executemany(sql, data)
    else:
        for row in data:
            cur.execute(sql, row)
    conn.commit()
    t1, c1 = time.perf_counter(), cpu_seconds()
    peak = status_kb("VmHWM") - mark
    return t1 - t0, c1 - c0, peak, rows, verify(conn, db, "bench_t")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True, choices=("copy", "fetch", "select", "insert"))
    ap.add_argument("--db", required=True)
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--config", default=os.environ.get("VYX_DBI_CONFIG_DIR", "."))
    a = ap.parse_args()
    urls = read_urls(a.config)
    name = peer_name(a.db, a.case, urls)
    fields = [name, a.case, a.db, str(a.rows)]
    try:
        seconds, cpu, peak, written, sums = run_case(a.case, a.db, a.rows, urls)
    except Missing as e:
        print(",".join(fields + [""] * 11 + ["not installed: %s" % e]))
        return 3
    print(",".join(fields + [repr(seconds), repr(cpu), str(peak), str(written)] + [repr(v) for v in sums] +
                   [cpus_field(), ""]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
