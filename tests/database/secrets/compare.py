#!/usr/bin/env python3
"""Secrets hidden in the plug-in's messages, compared with reference.py over generated messages.

Usage: compare.py VYX [COUNT] [SEED]

Each message reaches the plug-in as the name of a database with an unknown scheme, which the
failure message quotes whole ("can't create dbi session for <name>"); the script prints the
answer in hex, and every answer must be what the reference makes of the same text. The messages
are built from the pieces secrets are written with (keys of any letter case, "=", quotes and
braces with their escapes, URIs with user, password, port and path, line breaks), plus a few of
megabytes with many secrets in them."""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import redact  # noqa: E402

PIECES = [b"password", b"PASSWORD", b"passwd", b"pwd", b"Pwd", b"pass", b"mypass", b"pass_", b"=", b"=", b" = ",
          b" ", b"  ", b"\t", b"\n", b"\r\n", b"\v", b"\f", b"'", b"''", b"\\'", b"\\", b"{", b"}", b"}}", b";", b"&",
          b"://", b"://", b":", b"@", b"/", b"?", b"#", b"5432", b"99999", b"123456", b"x", b"abc", b"u", b"host",
          b"db", b"\"", b"-", b".", b"\xc3\xa9"]
PREFIX = b"zz:"  # a scheme no connector has


def messages(count, rng):
    out = [b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 40))) for _ in range(count)]
    # long texts: secrets of every form throughout, and one value of megabytes
    for size in (1 << 20, 3 << 20):
        parts, n = [], 0
        while n < size:
            p = b"".join(rng.choice(PIECES) for _ in range(rng.randint(1, 30)))
            parts.append(p)
            n += len(p)
        out.append(b"".join(parts))
    out.append(b"x://me:" + b"s" * (2 << 20) + b"@host password='" + b"a\\'" * (1 << 18) + b"' pwd={" + b"}}" * 1000)
    return out


def main():
    vyx = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261218
    texts = messages(count, random.Random(seed))
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "messages.vyx")
        with open(script, "w") as f:
            f.write('function show(m);\nbegin\n  echo(hex(dbi_session("%s" + unhex(m))[1]));\nend;\n' % PREFIX.decode())
            for t in texts:
                f.write('show("%s");\n' % t.hex())
        run = subprocess.run([vyx, script], capture_output=True)
    lines = run.stdout.decode().splitlines()
    if run.returncode != 0 or len(lines) != len(texts):
        print(f"the script failed (exit {run.returncode}, {len(lines)} of {len(texts)} answers)")
        print(run.stderr.decode(errors="replace")[:4000])
        return 1
    wrong = 0
    for t, line in zip(texts, lines):
        got = bytes.fromhex(line.strip().strip('"'))
        want = redact(b"can't create dbi session for " + PREFIX + t)
        if got != want:
            wrong += 1
            if wrong <= 5:
                print(f"message {t[:300]!r}\n  answered {got[:300]!r}\n  expected {want[:300]!r}")
    print(f"{len(texts)} messages, {wrong} answered otherwise than the reference")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
