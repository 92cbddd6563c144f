#!/usr/bin/env python3
"""Text benchmark driver: the logging and printing plug-ins, run by the vyx host, against C++
peers that use spdlog and fmt directly with the same format and sink.

Rows (each writes LINES lines), one per place and form:
  log_file  FORM   log_info to a file (console off), against spdlog's file logger flushed after
                   every info message, same pattern and CR LF line ends
  println   FORM   println to standard output (redirected to a file), against fmt::print to
                   stdout with fflush after every line
Forms: int and mixed hold bare {} fields; spec and padded hold fields with format specifiers
(precision, width, fill and alignment, zero padding, alternate form, sign).

Both sides of a row run alternately, REPEAT times, pinned to the same CPUs when --cpus is given;
the table shows the medians of the wall-clock times and of the processes' CPU times (user +
system, which other processes on a shared machine disturb less), their ratios (ours / peer, above
1 means we are slower), the range of the per-round CPU ratios, the spread of each side's CPU times
and the CPUs each side was seen running on; the load average is printed before and after the run.
Every output is compared byte for byte with the peer's (log time stamps masked); a difference, or
a side that fails, makes the run fail. Timings are reported, never judged: the goal (on the CPU
ratio) only marks the rows that miss it.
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
    "spec": '"id={} x={:.3f} name={} big={}", i, i + 0.125, "client", i * 1000000007L',
    "padded": '"[{:>8}] [{:<8}] {:08.2f} {:#x} {:+}", i, "client", i + 0.25, i, i',
}
ROWS = [(kind, form) for kind in ("log_file", "println") for form in FORMS]
GOAL = 1.2
STAMP = re.compile(rb"(?m)^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]")


def script_text(kind, form, lines, log_file):
    args = FORMS[form]
    body = "log_info(%s);" % args if kind == "log_file" else "println(%s);" % args
    head = 'log_init("%s", @console(1));\n' % log_file if kind == "log_file" else ""
    return "%si := 0;\nwhile i < %d do begin %s i := i + 1; end;\n" % (head, lines, body)


def load_average():
    """The load averages over 1, 5 and 15 minutes and the runnable/total tasks, as one text."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:4])


def cpus_of(pid):
    """The CPUs the process's threads are on now (the processor field of their stat files)."""
    cpus = set()
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return cpus
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpus.add(int(fields[36]))  # field 39 of stat; the rest begins at field 3
        except (OSError, IndexError, ValueError):
            pass
    return cpus


def parse_cpus(text):
    """A CPU list such as 3, 2,5 or 4-7 as a set of CPU numbers (empty: not pinned)."""
    cpus = set()
    for part in filter(None, text.split(",")):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def cpu_list(cpus):
    return ",".join(str(c) for c in sorted(cpus)) or "?"


class Side:
    def __init__(self, name, command, output, stdout_file):
        self.name, self.command, self.output, self.stdout_file = name, command, output, stdout_file
        self.times = []
        self.cpu_times = []  # user + system seconds of the process
        self.cpus = set()  # CPUs its threads were seen on while it ran

    def run(self, cpus):
        if os.path.exists(self.output):
            os.remove(self.output)
        with open(self.stdout_file, "wb") as out, tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            # Pinned before the program starts, so that it is never seen anywhere else.
            pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
            child = subprocess.Popen(self.command, stdout=out, stderr=err, preexec_fn=pin)
            # The process is looked at every few milliseconds until it ends, to see where it runs.
            while True:
                pid, status, usage = os.wait4(child.pid, os.WNOHANG)
                if pid:
                    break
                self.cpus |= cpus_of(child.pid)
                time.sleep(0.005)
            elapsed = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                err.seek(0)
                raise RuntimeError("%s failed (status %d): %s" % (
                    self.name, child.returncode, err.read().decode(errors="replace")))
        self.times.append(elapsed)
        self.cpu_times.append(usage.ru_utime + usage.ru_stime)

    def instructions(self):
        """Instructions the program runs in user space, counted by callgrind."""
        if os.path.exists(self.output):
            os.remove(self.output)
        with open(self.stdout_file, "wb") as out:
            run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + self.command,
                                 stdout=out, stderr=subprocess.PIPE, check=True)
        found = re.search(rb"Collected : (\d+)", run.stderr)
        if not found:
            raise RuntimeError("%s: no instruction count from callgrind" % self.name)
        return int(found.group(1))

    def text(self):
        with open(self.output, "rb") as f:
            return f.read()


def spread(values):
    """(largest - smallest) / median of the rounds, in per cent."""
    m = statistics.median(values)
    return 100.0 * (max(values) - min(values)) / m if m > 0 else float("nan")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--vyx", required=True, help="the host program")
    p.add_argument("--plugins", required=True, help="folder of journal_addon.so and textout_addon.so")
    p.add_argument("--peer", help="bench_text_peer; the rows are skipped without it")
    p.add_argument("--lines", type=int, default=1000000)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--cpus", default="", help="CPU list (such as 3 or 2,4-5) both sides are pinned to")
    p.add_argument("--filter", default="", help="only rows whose name contains this text")
    p.add_argument("--short", action="store_true", help="10000 lines, one run: correctness only")
    p.add_argument("--keep", help="keep the outputs in this folder")
    p.add_argument("--instructions", type=int, default=0, metavar="N",
                   help="also count each side's instructions per line under callgrind, over N lines")
    a = p.parse_args()
    if a.short:
        a.lines, a.repeat = 10000, 1
    if a.instructions == 1:
        p.error("--instructions needs at least 2 lines")
    if not a.peer or not os.access(a.peer, os.X_OK):
        print("bench_text_peer not available (spdlog or fmt missing): every row skipped")
        return 0

    work = a.keep or tempfile.mkdtemp(prefix="vyx-bench-text-")
    os.makedirs(work, exist_ok=True)
    pin = parse_cpus(a.cpus)
    plugin = {"log_file": "journal_addon.so", "println": "textout_addon.so"}
    load_before = load_average()
    print("lines: %d; repetitions: %d; pinned to cpus: %s; %d CPUs online; load average before: %s"
          % (a.lines, a.repeat, a.cpus or "none", os.cpu_count(), load_before))

    def sides(kind, form, lines, tag):
        """Our side and the peer's for a row, writing `lines` lines into files named by tag."""
        script = os.path.join(work, tag + ".vyx")
        ours_log, peer_log = os.path.join(work, tag + "-ours.log"), os.path.join(work, tag + "-peer.log")
        ours_out, peer_out = os.path.join(work, tag + "-ours.out"), os.path.join(work, tag + "-peer.out")
        with open(script, "w") as f:
            f.write(script_text(kind, form, lines, ours_log))
        ours_cmd = [a.vyx, "--no-plugins", "--plugin", os.path.join(a.plugins, plugin[kind]), script]
        if kind == "log_file":
            return (Side("ours", ours_cmd, ours_log, ours_out),
                    Side("peer", [a.peer, "log", peer_log, str(lines), form], peer_log, peer_out))
        return (Side("ours", ours_cmd, ours_out, ours_out),
                Side("peer", [a.peer, "print", str(lines), form], peer_out, peer_out))

    status = 0
    table = []
    instructions = []
    for kind, form in ROWS:
        name = "%s %s" % (kind, form)
        if a.filter and a.filter not in name:
            continue
        ours, peer = sides(kind, form, a.lines, "%s-%s" % (kind, form))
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
        round_ratios = [x / y for x, y in zip(ours.cpu_times, peer.cpu_times) if y > 0]
        table.append({
            "name": name, "ours": o, "peer": q, "ratio": o / q,
            "cpu_ours": oc, "cpu_peer": qc, "cpu_ratio": oc / qc if qc > 0 else float("nan"),
            "rounds": "%.2f-%.2f" % (min(round_ratios), max(round_ratios)) if round_ratios else "?",
            "spread": "%.0f%%/%.0f%%" % (spread(ours.cpu_times), spread(peer.cpu_times)),
            "cpus": "%s/%s" % (cpu_list(ours.cpus), cpu_list(peer.cpus)),
            "output": "same" if same else "DIFFERENT",
        })
        if a.instructions:
            # Instructions of a run of N lines less those of a run of one, over N - 1 lines: the
            # start-up and what the first line sets up (a plug-in's code loaded at its first
            # call, the logger) fall out.
            counts = []
            for lines in (a.instructions, 1):
                counts.append([side.instructions() for side in sides(kind, form, lines, "%s-%s-%d" % (kind, form, lines))])
            per_line = [(n - z) / (a.instructions - 1) for n, z in zip(counts[0], counts[1])]
            instructions.append((name, per_line[0], per_line[1]))

    print()
    print("Times are medians of the rounds; cpu is user + system time of the process. 'rounds' is the")
    print("range of the cpu ratios of the interleaved rounds, 'spread' (largest - smallest) / median of")
    print("each side's cpu times, 'cpus' the CPUs each side (ours/peer) was seen running on.")
    print()
    head = "%-19s %8s %8s %6s %8s %8s %6s %11s %9s %7s %5s  %s"
    print(head % ("row", "ours (s)", "peer (s)", "ratio", "cpu ours", "cpu peer", "cpu", "rounds", "spread",
                  "cpus", "goal", "output"))
    for r in table:
        miss = "" if r["cpu_ratio"] <= GOAL or a.short else "  (misses the goal)"
        print("%-19s %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f %11s %9s %7s %5.1f  %s%s" % (
            r["name"], r["ours"], r["peer"], r["ratio"], r["cpu_ours"], r["cpu_peer"], r["cpu_ratio"], r["rounds"],
            r["spread"], r["cpus"], GOAL, r["output"], miss))
    if instructions:
        print()
        print("Instructions per line (callgrind, user space only: a run of %d lines less a run of one):"
              % a.instructions)
        print("%-19s %9s %9s %6s" % ("row", "ours", "peer", "ratio"))
        for name, o, q in instructions:
            print("%-19s %9.0f %9.0f %6.2f" % (name, o, q, o / q if q > 0 else float("nan")))
    print()
    print("load average before: %s; after: %s" % (load_before, load_average()))
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
