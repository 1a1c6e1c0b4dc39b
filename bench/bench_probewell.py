"""Throughput and memory of inspectFile on large separated-text files.

Generates three 500 MB semicolon files (lines of about 60 bytes: digits,
decimal commas, short words) -- plain ASCII with LF, the same with CRLF, and
one where about a third of the words carry accented letters -- and a 1 GB file.
With every file in the page cache it times, on each:

  * inspectFile(path, "csv")          (the module, native block reading)
  * a plain-Python transcription      (line by line through open())
  * wc -l                             (the reference for raw speed)

and reports the peak resident memory (ru_maxrss of a child process) of
inspecting the 1 GB file next to that of a child that only imports the module.

    python bench/bench_probewell.py [--data-dir DIR] [--size-mb 500] [--repeat 3]

Generated files are kept in DIR (default bench/data/, git-ignored) and reused.
"""

from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The plain-Python transcription of the module lives with the tests it serves.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import pyprobewell  # noqa: E402

WORDS = ["bar", "rio", "sol", "lago", "casa", "via", "nord", "sud", "alto", "piano", "mare", "orto", "ponte"]
ACCENTED = ["café", "größe", "élan", "niño", "mañana", "façade", "über", "pièce", "ça", "déjà", "smörgås", "år"]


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


def best_time(fn, repeat):
    best = float("inf")
    result = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def wc_lines(path):
    out = subprocess.run(["wc", "-l", path], check=True, capture_output=True, text=True).stdout
    return int(out.split()[0])


def child_maxrss(code):
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    return int(out.split()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data-dir", default=os.path.join(HERE, "data"))
    ap.add_argument("--size-mb", type=int, default=500)
    ap.add_argument("--big-mb", type=int, default=1024)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--python-repeat", type=int, default=1)
    args = ap.parse_args()

    from tarsel.vindra.datareader import probewell

    os.makedirs(args.data_dir, exist_ok=True)
    size = args.size_mb << 20
    variants = [
        ("ascii_lf", "\n", False),
        ("ascii_crlf", "\r\n", False),
        ("accented_lf", "\n", True),
    ]
    print("probewell benchmark: kernel {0}, Python {1}".format(probewell._kernels()[-1], sys.version.split()[0]))
    print("{0:<12} {1:>8} {2:>12} {3:>12} {4:>12} {5:>9} {6:>9}".format(
        "file", "MB", "native MB/s", "python MB/s", "wc -l MB/s", "x python", "% of wc"))
    ok = True
    for name, newline, accented in variants:
        path = os.path.join(args.data_dir, "bench_{0}_{1}mb.csv".format(name, args.size_mb))
        generate(path, size, newline, accented)
        warm(path)
        mb = os.path.getsize(path) / 1e6
        t_native, r_native = best_time(lambda: probewell.inspectFile(path, "csv"), args.repeat)
        t_python, r_python = best_time(lambda: pyprobewell.inspectFile(path, "csv"), args.python_repeat)
        t_wc, n_wc = best_time(lambda: wc_lines(path), args.repeat)
        if r_native != r_python:
            print("MISMATCH", name, r_native[:3], r_python[:3])
            ok = False
        speedup = t_python / t_native
        share = t_wc / t_native * 100
        print("{0:<12} {1:>8.0f} {2:>12.0f} {3:>12.0f} {4:>12.0f} {5:>9.1f} {6:>8.0f}%".format(
            name, mb, mb / t_native, mb / t_python, mb / t_wc, speedup, share))
        ok = ok and speedup >= 8 and share >= 40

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
    ok = ok and peak < 64 * 1024
    print("targets (>= 8x python, >= 40% of wc -l, < 64 MB):", "met" if ok else "NOT met")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
