"""How soon Ctrl-C ends inspectFile on a large file with a long first line.

Generates two files of about 1 GB whose first line is about 10 MB: one of
numbers ("1.5;1.5;...") and one of words ("abc;abc;..."), followed by short
data lines.  Three cases are measured: the numeric file (every field is
converted), the word file (every conversion is refused) and the numeric file
with forceTitles true (no conversions, only the split and the stripping).

For each case a child process first inspects the file undisturbed, which gives
the call's duration; then ten children each get SIGINT at one of ten evenly
spread moments of that duration.  The latency is the time from the signal to
the KeyboardInterrupt caught in the child (both clocks are CLOCK_MONOTONIC).
Target: every latency within 0.2 s.

    python bench/bench_interrupt.py [--data-dir DIR] [--size-mb 1024] [--first-mb 10] [--path native|open]

"--path open" hands inspectFile an open file descriptor, which takes the
reading through open().  Generated files are kept in DIR (default bench/data/,
git-ignored) and reused.  Exits 1 when a latency misses the target.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = 0.2
MOMENTS = 10

CHILD = r"""
import os, sys, time
from tarsel.vindra.datareader import probewell
path, force, via_open = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "open"
name = os.open(path, os.O_RDONLY) if via_open else path
print("start", time.monotonic(), flush=True)
try:
    probewell.inspectFile(name, "csv", "", force)
    print("done", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""


def generate(path, size, first_size, field):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    tmp = path + ".part"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(";".join([field] * (first_size // (len(field) + 1))) + "\n")
        chunk = "12,5;7;3,25;100\n" * 65536
        written = first_size
        while written < size:
            f.write(chunk)
            written += len(chunk)
    os.replace(tmp, path)


def run_child(path, force, via, moment=None):
    """One inspection in a child; SIGINT `moment` seconds after the call starts.
    Returns (outcome, duration from start, latency from the signal or None)."""
    proc = subprocess.Popen([sys.executable, "-c", CHILD, path, "1" if force else "0", via],
                            stdout=subprocess.PIPE, text=True)
    kind, start = proc.stdout.readline().split()
    start = float(start)
    sent = None
    if moment is not None:
        delay = start + moment - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
    out = proc.stdout.read().split()
    proc.wait()
    if len(out) != 2:
        raise SystemExit("child failed: {0!r}".format(out))
    outcome, end = out[0], float(out[1])
    return outcome, end - start, (end - sent if sent is not None else None)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data-dir", default=os.path.join(HERE, "data"))
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--first-mb", type=int, default=10)
    parser.add_argument("--path", choices=("native", "open"), default="native")
    args = parser.parse_args()
    os.makedirs(args.data_dir, exist_ok=True)
    size, first = args.size_mb << 20, args.first_mb << 20
    files = {}
    for kind, field in (("numeric", "1.5"), ("text", "abc")):
        files[kind] = os.path.join(args.data_dir, "interrupt-{0}-{1}mb-{2}mb.csv".format(kind, args.size_mb, args.first_mb))
        generate(files[kind], size, first, field)

    sent = missed = 0
    print("{0} MB files, first line {1} MB, through {2}; latency target {3} s".format(
        args.size_mb, args.first_mb, args.path, TARGET))
    for label, kind, force in (("numeric", "numeric", False), ("text", "text", False),
                               ("forceTitles", "numeric", True)):
        path = files[kind]
        run_child(path, force, args.path)  # page cache
        outcome, whole, _ = run_child(path, force, args.path)
        print("\n{0}: undisturbed call {1:.2f} s ({2})".format(label, whole, outcome))
        print("  {0:>9}  {1:>9}  {2}".format("signal s", "latency s", "outcome"))
        for k in range(MOMENTS):
            moment = whole * (k + 0.5) / MOMENTS
            outcome, _, latency = run_child(path, force, args.path, moment)
            if outcome == "done" and latency <= 0:
                note = "  (the call ended before the signal)"
            else:
                late = outcome != "interrupted" or latency > TARGET
                sent += 1
                missed += late
                note = "  MISSED" if late else ""
            print("  {0:9.3f}  {1:9.3f}  {2}{3}".format(moment, latency, outcome, note))
    print("\n{0} of {1} signals sent during a call within {2} s".format(sent - missed, sent, TARGET))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
