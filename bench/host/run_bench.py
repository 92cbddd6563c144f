#!/usr/bin/env python3
"""The script host against Python 3 and Lua 5.4: start-up and five interpreter workloads.

Each workload is one program written three times (cases/<name>.vyx, .py, .lua) with the same
steps. A program runs its work once, times it with the process's CPU clock (clock() in vyx,
time.process_time() in Python, os.clock() in Lua) and prints the answer and the seconds. The
runner fills in the sizes, runs the three languages interleaved, repeats, keeps the medians and
checks every answer against one computed here. Start-up is timed from outside (wall clock and the
child's CPU time from wait4).

Exit status: 0 when every answer was right, 1 otherwise. Timings are reported, never judged.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


# name, label, sizes of the full run, sizes of the short run, the expected answer
CASES = [
    ("integer_loop", "integer loop", {"SIZE": 10_000_000}, {"SIZE": 20_000},
     lambda s: s["SIZE"] * (s["SIZE"] - 1) // 2),
    ("table_build", "table build", {"SIZE": 1_000_000}, {"SIZE": 2_000},
     lambda s: 2 * (s["SIZE"] - 1) + 2 * (s["SIZE"] // 2)),
    ("element_read", "element read, small element", {"SIZE": 1_000_000, "ELEMENT": 1_000},
     {"SIZE": 2_000, "ELEMENT": 100},
     lambda s: sum(s["ELEMENT"] + i % s["ELEMENT"] for i in range(s["SIZE"]))),
    ("element_read", "element read, big element",
     {"SIZE": 1_000_000, "ELEMENT": 1_000_000}, {"SIZE": 2_000, "ELEMENT": 20_000},
     lambda s: sum(s["ELEMENT"] + i % s["ELEMENT"] for i in range(s["SIZE"]))),
    ("string_build", "string build", {"SIZE": 100_000}, {"SIZE": 1_000}, lambda s: s["SIZE"]),
    ("function_calls", "function calls, fib(n)", {"SIZE": 27}, {"SIZE": 12},
     lambda s: fib(s["SIZE"])),
]

# The goals the host is held to (ratio of its time to Python's, at most).
GOALS = {"integer loop": 1.0, "table build": 1.0}


def size_text(sizes):
    parts = []
    for key, value in sizes.items():
        parts.append(f"{value:,}" if key == "SIZE" else f"{key.lower()} {value:,}")
    return ", ".join(parts)


class Language:
    def __init__(self, name, ext, command):
        self.name = name
        self.ext = ext
        self.command = command  # list; the program file is appended


def run_timed(command, pin):
    """Runs a command; answers (stdout, wall seconds, CPU seconds, exit status)."""
    full = (pin + command) if pin else command
    start = time.monotonic()
    proc = subprocess.Popen(full, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    out = proc.stdout.read().decode("utf-8", "replace")
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stdout.close()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.stderr.write(f"{' '.join(full)} exited with {proc.returncode}\n{err}")
    return out, wall, usage.ru_utime + usage.ru_stime, proc.returncode


def parse_answer(text):
    """'answer seconds' from the last line; vyx marks 64-bit integers with a trailing L."""
    fields = text.strip().splitlines()[-1].split() if text.strip() else []
    if len(fields) != 2:
        return None, None
    answer = fields[0].rstrip("L")
    try:
        return int(answer), float(fields[1])
    except ValueError:
        return None, None


def program_for(case, lang, sizes, workdir):
    with open(os.path.join(HERE, "cases", f"{case}.{lang.ext}"), encoding="utf-8") as f:
        text = f.read()
    # Longer names first, so that no name is replaced inside another.
    for key in sorted(sizes, key=len, reverse=True):
        text = text.replace(key, str(sizes[key]))
    path = os.path.join(workdir, f"{case}_{'_'.join(str(v) for v in sizes.values())}.{lang.ext}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def median(values):
    return statistics.median(values) if values else None


def fmt_seconds(v):
    return "-" if v is None else f"{v:.3f}"


def fmt_ratio(a, b):
    return "-" if a is None or b is None or b <= 0 else f"{a / b:.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vyx", required=True, help="the host program (plug-ins in its plugins/)")
    ap.add_argument("--python", default="/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                    else sys.executable)
    ap.add_argument("--lua", default=shutil.which("lua5.4") or "")
    ap.add_argument("--short", action="store_true", help="small sizes, one run: answers only")
    ap.add_argument("--repeat", type=int, default=5, help="runs of each workload (median kept)")
    ap.add_argument("--startup-repeat", type=int, default=11, help="runs of each start-up row")
    ap.add_argument("--cpu", default="", help="CPU list the workloads are pinned to (taskset)")
    args = ap.parse_args()

    repeat = 1 if args.short else args.repeat
    startup_repeat = 1 if args.short else args.startup_repeat
    pin = ["taskset", "-c", args.cpu] if args.cpu and shutil.which("taskset") else []

    langs = [Language("vyx", "vyx", [args.vyx, "--no-plugins"])]
    if args.python and os.path.exists(args.python):
        langs.append(Language("python3", "py", [args.python]))
    else:
        print("python3 not found: its column stays empty")
    if args.lua and os.path.exists(args.lua):
        langs.append(Language("lua5.4", "lua", [args.lua]))
    else:
        print("lua5.4 not found: its column stays empty (scripts/setup --bench installs it)")

    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])}; "
          f"{os.cpu_count()} CPUs; workloads pinned to: {args.cpu or 'none'}; "
          f"runs per row: {repeat} (start-up {startup_repeat})")
    failures = []

    # ---- start-up: wall and CPU of a whole process that prints one line ----------------------
    idle_ms = 50 if args.short else 500
    startup_rows = [
        ("vyx, all plug-ins", [args.vyx, "-e", "echo(1);"]),
        ("vyx --no-plugins", [args.vyx, "--no-plugins", "-e", "echo(1);"]),
    ]
    if len(langs) > 1 and langs[1].name == "python3":
        startup_rows.append(("python3", [args.python, "-c", "print(1)"]))
    if any(l.name == "lua5.4" for l in langs):
        startup_rows.append(("lua5.4", [args.lua, "-e", "print(1)"]))
    startup_rows += [
        (f"vyx, all plug-ins, sleep({idle_ms})", [args.vyx, "-e", f"sleep({idle_ms}); echo(1);"]),
        (f"vyx --no-plugins, sleep({idle_ms})",
         [args.vyx, "--no-plugins", "-e", f"sleep({idle_ms}); echo(1);"]),
    ]
    startup = {label: ([], []) for label, _ in startup_rows}
    for _ in range(startup_repeat):
        for label, command in startup_rows:
            out, wall, cpu, status = run_timed(command, [])
            if status != 0 or out.strip() != "1":
                failures.append(f"start-up {label}: status {status}, output {out.strip()!r}")
                continue
            startup[label][0].append(wall)
            startup[label][1].append(cpu)

    print()
    print("start-up (not pinned)                 wall ms     CPU ms")
    for label, _ in startup_rows:
        wall, cpu = median(startup[label][0]), median(startup[label][1])
        print(f"{label:<36} {('-' if wall is None else f'{wall * 1000:8.1f}'):>9} "
              f"{('-' if cpu is None else f'{cpu * 1000:8.1f}'):>10}")
    with_plugins = median(startup["vyx, all plug-ins"][1])
    without = median(startup["vyx --no-plugins"][1])
    print(f"start-up CPU, all plug-ins / --no-plugins: {fmt_ratio(with_plugins, without)}"
          + ("" if args.short else " (goal: at most 1.2)"))

    # ---- workloads ---------------------------------------------------------------------------
    results = {}  # (label, lang) -> list of seconds
    with tempfile.TemporaryDirectory(prefix="bench-host-") as workdir:
        rows = []
        for case, label, full, short, expect in CASES:
            sizes = short if args.short else full
            rows.append((case, label, sizes, expect(sizes),
                         {l.name: program_for(case, l, sizes, workdir) for l in langs}))
        for _ in range(repeat):
            for case, label, sizes, expected, programs in rows:
                for lang in langs:
                    out, _, _, status = run_timed(lang.command + [programs[lang.name]], pin)
                    answer, seconds = parse_answer(out)
                    if status != 0 or answer != expected:
                        failures.append(f"{label} ({lang.name}): answer {out.strip()!r}, "
                                        f"expected {expected}")
                        continue
                    results.setdefault((label, lang.name), []).append(seconds)

    print()
    names = [l.name for l in langs]
    header = f"{'workload (CPU seconds, median)':<40}{'size':>30}"
    for n in ["vyx", "python3", "lua5.4"]:
        header += f"{n:>10}"
    header += f"{'vyx/python3':>13}{'vyx/lua5.4':>12}  goal"
    print(header)
    for case, label, full, short, _ in CASES:
        sizes = short if args.short else full
        t = {n: median(results.get((label, n), [])) for n in ["vyx", "python3", "lua5.4"]}
        goal = None if args.short else GOALS.get(label)
        goal_text = ""
        if goal is not None:
            r = None if t["vyx"] is None or not t["python3"] else t["vyx"] / t["python3"]
            goal_text = f"vyx/python3 <= {goal:.1f}" + ("" if r is None else
                                                        (" met" if r <= goal else " MISSED"))
        line = f"{label:<40}{size_text(sizes):>30}"
        for n in ["vyx", "python3", "lua5.4"]:
            line += f"{fmt_seconds(t[n]) if n in names else 'n/a':>10}"
        line += f"{fmt_ratio(t['vyx'], t['python3']):>13}{fmt_ratio(t['vyx'], t['lua5.4']):>12}"
        print(line + ("  " + goal_text if goal_text else ""))

    if failures:
        print()
        print("FAILED:")
        for f in failures:
            print("  " + f)
        return 1
    print()
    print("every answer checked: all right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
