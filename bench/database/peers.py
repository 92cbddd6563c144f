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
          loaded (bench_f, bench_f_<db> on the servers)
  insert  one parameterised execute per row, in one transaction (psycopg2, pyodbc, MySQLdb,
          sqlite3)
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


def placeholders(paramstyle):
    mark = "%s" if paramstyle in ("format", "pyformat") else "?"
    return ", ".join([mark] * 5)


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
    """psql \\copy of the data set written as CSV (the file is written before the clock starts)."""
    if not shutil_which("psql"):
        raise Missing("psql")
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        for i, d, s, dt, b in data_rows(rows):
            f.write("%d,%r,%s,%s,%d\n" % (i, d, s, dt.isoformat(), b))
        path = f.name
    try:
        run = lambda sql: subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", conninfo, "-c", sql],
                                         check=True, stdout=subprocess.DEVNULL)
        run("drop table if exists bench_t; " + table_ddl(db, "bench_t"))
        t0 = time.perf_counter()
        run("\\copy bench_t (%s) from '%s' with (format csv)" % (COLUMNS, path))
        t1 = time.perf_counter()
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        out = subprocess.run(["psql", "-X", "-At", "-F", ",", conninfo, "-c", verify_sql(db, "bench_t")],
                             check=True, capture_output=True, text=True).stdout
        return t1 - t0, peak, rows, [float(v) for v in out.strip().split(",")]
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
        t0 = time.perf_counter()
        cur.execute("select %s from %s" % (COLUMNS, fetch_table(db)))
        result = cur.fetchall()
        t1 = time.perf_counter()
        peak = status_kb("VmHWM") - mark
        return t1 - t0, peak, len(result), checksum(result)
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
    t0 = time.perf_counter()
    if case == "copy":
        cur.executemany(sql, data)
    else:
        for row in data:
            cur.execute(sql, row)
    conn.commit()
    t1 = time.perf_counter()
    peak = status_kb("VmHWM") - mark
    return t1 - t0, peak, rows, verify(conn, db, "bench_t")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True, choices=("copy", "fetch", "insert"))
    ap.add_argument("--db", required=True)
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--config", default=os.environ.get("VYX_DBI_CONFIG_DIR", "."))
    a = ap.parse_args()
    urls = read_urls(a.config)
    name = peer_name(a.db, a.case, urls)
    fields = [name, a.case, a.db, str(a.rows)]
    try:
        seconds, peak, written, sums = run_case(a.case, a.db, a.rows, urls)
    except Missing as e:
        print(",".join(fields + [""] * 9 + ["not installed: %s" % e]))
        return 3
    print(",".join(fields + [repr(seconds), str(peak), str(written)] + [repr(v) for v in sums] + [""]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
