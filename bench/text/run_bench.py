#!/usr/bin/env python3
"""Text benchmark driver: the logging and printing plug-ins, run by the vyx host, against C++
peers that use spdlog and fmt directly with the same format and sink.

Rows (each writes LINES lines):
  log_file  int|mixed   log_info to a file (console off), against spdlog's file logger
                        flushed after every info message, same pattern and CR LF line ends
  println   int|mixed   println to standard output (redirected to a file), against fmt::print
                        to stdout with fflush after every line

Both sides of a row run alternately, REPEAT times, pinned to the same CPUs when --cpus is given;
the table shows the medians of the wall-clock times and their ratio (ours / peer, above 1 means we
are slower), and the ratio of the medians of the processes' CPU times (user + system), which
other processes on a shared machine disturb less. Every
output is compared byte for byte with the peer's (log time stamps masked); a difference, or a
side that fails, makes the run fail. Timings are reported, never judged.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMS = {
    # form: the arguments of each line's call, with i the line number (as in bench_text_peer)
    "int": '"line {}", i',
    "mixed": '"request {} from {} took {} ms", i, "client", i + 0.5',
}
ROWS = [("log_file", "int"), ("log_file", "mixed"), ("println", "int"), ("println", "mixed")]
GOAL = 1.2
STAMP = re.compile(rb"(?m)^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]")


def script_text(kind, form, lines, log_file):
    args = FORMS[form]
    body = "log_info(%s);" % args if kind == "log_file" else "println(%s);" % args
    head = 'log_init("%s", @console(1));\n' % log_file if kind == "log_file" else ""
    return "%si := 0;\nwhile i < %d do begin %s i := i + 1; end;\n" % (head, lines, body)


class Side:
    def __init__(self, name, command, output, stdout_file):
        self.name, self.command, self.output, self.stdout_file = name, command, output, stdout_file
        self.times = []
        self.cpu_times = []  # user + system seconds of the process

    def run(self, pin):
        if os.path.exists(self.output):
            os.remove(self.output)
        with open(self.stdout_file, "wb") as out, tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            child = subprocess.Popen(pin + self.command, stdout=out, stderr=err)
            _, status, usage = os.wait4(child.pid, 0)
            elapsed = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                err.seek(0)
                raise RuntimeError("%s failed (status %d): %s" % (
                    self.name, child.returncode, err.read().decode(errors="replace")))
        self.times.append(elapsed)
        self.cpu_times.append(usage.ru_utime + usage.ru_stime)

    def text(self):
        with open(self.output, "rb") as f:
            return f.read()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--vyx", required=True, help="the host program")
    p.add_argument("--plugins", required=True, help="folder of journal_addon.so and textout_addon.so")
    p.add_argument("--peer", help="bench_text_peer; the rows are skipped without it")
    p.add_argument("--lines", type=int, default=1000000)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--cpus", default="", help="CPU list for taskset, the same for both sides")
    p.add_argument("--filter", default="", help="only rows whose name contains this text")
    p.add_argument("--short", action="store_true", help="10000 lines, one run: correctness only")
    p.add_argument("--keep", help="keep the outputs in this folder")
    a = p.parse_args()
    if a.short:
        a.lines, a.repeat = 10000, 1
    if not a.peer or not os.access(a.peer, os.X_OK):
        print("bench_text_peer not available (spdlog or fmt missing): every row skipped")
        return 0

    work = a.keep or tempfile.mkdtemp(prefix="vyx-bench-text-")
    os.makedirs(work, exist_ok=True)
    pin = ["taskset", "-c", a.cpus] if a.cpus and shutil.which("taskset") else []
    plugin = {"log_file": "journal_addon.so", "println": "textout_addon.so"}
    load = open("/proc/loadavg").read().split()[:3]
    print("lines: %d; repetitions: %d; cpus: %s; %d CPUs online; load average: %s"
          % (a.lines, a.repeat, a.cpus or "any", os.cpu_count(), " ".join(load)))

    status = 0
    table = []
    for kind, form in ROWS:
        name = "%s %s" % (kind, form)
        if a.filter and a.filter not in name:
            continue
        tag = "%s-%s" % (kind, form)
        script = os.path.join(work, tag + ".vyx")
        ours_log, peer_log = os.path.join(work, tag + "-ours.log"), os.path.join(work, tag + "-peer.log")
        ours_out, peer_out = os.path.join(work, tag + "-ours.out"), os.path.join(work, tag + "-peer.out")
        with open(script, "w") as f:
            f.write(script_text(kind, form, a.lines, ours_log))
        ours_cmd = [a.vyx, "--no-plugins", "--plugin", os.path.join(a.plugins, plugin[kind]), script]
        if kind == "log_file":
            ours = Side("ours", ours_cmd, ours_log, ours_out)
            peer = Side("peer", [a.peer, "log", peer_log, str(a.lines), form], peer_log, peer_out)
        else:
            ours = Side("ours", ours_cmd, ours_out, ours_out)
            peer = Side("peer", [a.peer, "print", str(a.lines), form], peer_out, peer_out)
        try:
            for r in range(a.repeat):
                for side in ((ours, peer) if r % 2 == 0 else (peer, ours)):
                    side.run(pin)
                if r == 0:
                    mine, theirs = ours.text(), peer.text()
                    if kind == "log_file":
                        mine, theirs = STAMP.sub(b"[stamp]", mine), STAMP.sub(b"[stamp]", theirs)
                    same = mine == theirs and mine.count(b"\n") == a.lines
                    if not same:
                        status = 1
        except RuntimeError as e:
            print("%s: %s" % (name, e))
            status = 1
            continue
        o, q = statistics.median(ours.times), statistics.median(peer.times)
        oc, qc = statistics.median(ours.cpu_times), statistics.median(peer.cpu_times)
        table.append((name, o, q, o / q, oc / qc if qc > 0 else float("nan"), "same" if same else "DIFFERENT"))

    print()
    print("%-18s %10s %10s %7s %9s %6s  %s" % ("row", "ours (s)", "peer (s)", "ratio", "cpu ratio", "goal",
                                              "output"))
    for name, o, q, ratio, cpu_ratio, output in table:
        miss = "" if ratio <= GOAL or a.short else "  (misses the goal)"
        print("%-18s %10.3f %10.3f %7.2f %9.2f %6.1f  %s%s" % (name, o, q, ratio, cpu_ratio, GOAL, output, miss))
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
