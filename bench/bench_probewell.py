"""Throughput and memory of inspectFile on large separated-text files.

Generates three semicolon files (default 300 MB each; lines of about 60 bytes:
digits, decimal commas, short words) -- plain ASCII with LF, the same with
CRLF, and one where about a third of the words carry accented letters -- and a
1 GB accented file.  With every file in the page cache it times, on each:

  * inspectFile(path, "csv")             (the module: native block reading,
                                          fastest scan kernel)
  * the native reading with each scan kernel this processor runs
  * the tests' plain-Python twin         (line by line through open())
  * wc -l                                (the reference for raw speed)

Every reading of every file is timed once per round, the rounds interleaved so
that a noisy neighbour hurts all of them alike; the figures are medians over
the rounds, by the wall clock or (--clock cpu) by the processor time of this
process and of wc, which leaves out the waiting for a core on a shared
machine.  It also reports the peak resident memory (ru_maxrss of a child
process) of inspecting the 1 GB file next to that of a child that only
imports the module.

    python bench/bench_probewell.py [--data-dir DIR] [--size-mb 300] [--repeat 5] [--clock cpu]

Generated files are kept in DIR (default bench/data/, git-ignored) and reused;
delete them when done.
"""

import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The plain-Python transcription of the module lives with the tests it serves.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import pyprobewell  # noqa: E402

WORDS = ["bar", "rio", "sol", "lago", "casa", "via", "nord", "sud", "alto", "piano", "mare", "orto", "ponte"]
ACCENTED = ["café", "größe", "élan", "niño", "mañana", "façade", "über", "pièce", "ça", "déjà", "smörgås", "år"]

VARIANTS = [
    ("ascii_lf", "\n", False),
    ("ascii_crlf", "\r\n", False),
    ("accented_lf", "\n", True),
]

# Targets for inspectFile: against plain Python and wc -l, accented against
# ASCII, and the peak memory of a child inspecting the big file.
MIN_SPEEDUP = 8
MIN_SHARE_OF_WC = 0.8
MIN_ACCENTED_SHARE = 0.9
MAX_PEAK_KIB = 64 * 1024


def make_line(rng, accented):
    fields = []
    for k in range(rng.randrange(6, 9)):
        if k % 2:
            if accented and rng.random() < 1 / 3:
                fields.append(rng.choice(ACCENTED))
            else:
                fields.append(rng.choice(WORDS))
        else:
            fields.append("{0},{1:02d}".format(rng.randrange(0, 10000), rng.randrange(0, 100)))
    return ";".join(fields)


def generate(path, size, newline, accented, seed=1):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    rng = random.Random(seed)
    lines = [make_line(rng, accented) for _ in range(20000)]
    chunk = (newline.join(lines) + newline).encode("utf-8")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(("id;name;value;place;amount;city;price;town" + newline).encode("utf-8"))
        written = 0
        while written < size:
            f.write(chunk)
            written += len(chunk)
    os.replace(tmp, path)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def cpu_seconds():
    """User and system time of this process and its waited-for children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    kids = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + kids.ru_utime + kids.ru_stime


def timed(fn, clock):
    """(seconds, result): wall-clock time, or with clock "cpu" the processor
    time spent, which a busy machine's waiting for a core leaves out."""
    now = time.perf_counter if clock == "wall" else cpu_seconds
    t0 = now()
    result = fn()
    return now() - t0, result


def wc_lines(path):
    out = subprocess.run(["wc", "-l", path], check=True, capture_output=True, text=True).stdout
    return int(out.split()[0])


def child_maxrss(code):
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    return int(out.split()[-1])


def readings(probewell, path, kernels):
    """(label, callable) for every reading of one file; python last."""
    out = [("wc -l", lambda: wc_lines(path)), ("inspectFile", lambda: probewell.inspectFile(path, "csv"))]
    for k in kernels:
        out.append(("kernel " + k, lambda k=k: probewell._inspect_native(path, "csv", False, k)))
    out.append(("plain Python", lambda: pyprobewell.inspectFile(path, "csv")))
    return out


def run_rounds(probewell, files, kernels, repeat, python_repeat, clock):
    """Median time of every (file, reading); results checked against the twin."""
    times = {}
    results = {}
    for r in range(repeat):
        for name, path in files:
            for label, fn in readings(probewell, path, kernels):
                if label == "plain Python" and r >= python_repeat:
                    continue
                t, res = timed(fn, clock)
                times.setdefault((name, label), []).append(t)
                if label != "wc -l":
                    results.setdefault(name, {})[label] = res
    mismatches = []
    for name, by_label in results.items():
        expected = by_label["plain Python"]
        mismatches += ["{0} {1}: {2} != {3}".format(name, label, got[:3], expected[:3])
                       for label, got in by_label.items() if got != expected]
    return {key: statistics.median(ts) for key, ts in times.items()}, mismatches


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data-dir", default=os.path.join(HERE, "data"))
    ap.add_argument("--size-mb", type=int, default=300)
    ap.add_argument("--big-mb", type=int, default=1024)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--python-repeat", type=int, default=1, help="rounds that also time plain Python")
    ap.add_argument("--clock", choices=("wall", "cpu"), default="wall",
                    help="time by the wall clock, or by processor time (steadier on a shared machine)")
    args = ap.parse_args()

    from tarsel.vindra.datareader import probewell

    os.makedirs(args.data_dir, exist_ok=True)
    kernels = probewell._kernels()
    files = []
    for name, newline, accented in VARIANTS:
        path = os.path.join(args.data_dir, "bench_{0}_{1}mb.csv".format(name, args.size_mb))
        generate(path, args.size_mb << 20, newline, accented)
        warm(path)
        files.append((name, path))
    med, mismatches = run_rounds(probewell, files, kernels, args.repeat, min(args.python_repeat, args.repeat),
                                 args.clock)

    print("probewell benchmark: Python {0}, kernels {1} (inspectFile uses {2}), {3} clock, median of {4} "
          "interleaved rounds".format(sys.version.split()[0], " ".join(kernels), kernels[-1], args.clock, args.repeat))
    labels = ["wc -l", "inspectFile"] + ["kernel " + k for k in kernels] + ["plain Python"]
    print("{0:<15}".format("MB/s") + "".join("{0:>13}".format(name) for name, _ in files)
          + "{0:>16}{1:>10}{2:>10}{3:>24}".format("accented/ascii", "lf/wc", "crlf/wc", "native / plain Python"))
    sizes = {name: os.path.getsize(path) / 1e6 for name, path in files}
    for label in labels:
        row = "{0:<15}".format(label) + "".join(
            "{0:>13.0f}".format(sizes[name] / med[name, label]) for name, _ in files)
        if label not in ("wc -l", "plain Python"):
            per_py = [med[name, label] / med[name, "plain Python"] for name, _ in files]
            row += "{0:>16.2f}{1:>10.2f}{2:>10.2f}{3:>24}".format(
                med["ascii_lf", label] / med["accented_lf", label],
                med["ascii_lf", "wc -l"] / med["ascii_lf", label],
                med["ascii_crlf", "wc -l"] / med["ascii_crlf", label],
                " ".join("{0:.3f}".format(x) for x in per_py))
        print(row)
    for m in mismatches:
        print("MISMATCH", m)

    big = os.path.join(args.data_dir, "bench_accented_lf_{0}mb.csv".format(args.big_mb))
    generate(big, args.big_mb << 20, "\n", True, seed=2)
    warm(big)
    base = child_maxrss(
        "import resource; from tarsel.vindra.datareader import probewell; "
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)")
    peak = child_maxrss(
        "import resource; from tarsel.vindra.datareader import probewell; "
        "probewell.inspectFile({0!r}, 'csv'); "
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)".format(big))
    print("peak RSS inspecting {0:.0f} MB: {1:.1f} MB (child that only imports: {2:.1f} MB)".format(
        os.path.getsize(big) / 1e6, peak / 1024, base / 1024))

    speedup = min(med[name, "plain Python"] / med[name, "inspectFile"] for name, _ in files)
    share = min(med[name, "wc -l"] / med[name, "inspectFile"] for name in ("ascii_lf", "ascii_crlf"))
    accented = med["ascii_lf", "inspectFile"] / med["accented_lf", "inspectFile"]
    ok = (not mismatches and speedup >= MIN_SPEEDUP and share >= MIN_SHARE_OF_WC
          and accented >= MIN_ACCENTED_SHARE and peak < MAX_PEAK_KIB)
    print("targets for inspectFile ({0}x plain Python, ASCII at {1} of wc -l, accented at {2} of ASCII, "
          "peak < {3} MB): {4}".format(MIN_SPEEDUP, MIN_SHARE_OF_WC, MIN_ACCENTED_SHARE, MAX_PEAK_KIB // 1024,
                                      "met" if ok else "NOT met"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
