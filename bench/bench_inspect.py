"""Wall-clock time of the inspection command, in process (start-up excluded).

Two measurements, each the median of REPEAT runs taken side by side in one
process (the runs of the variants alternate, so that a change in the
machine's load touches them alike):

  * the whole shared corpus of real data files, --jobs 1 (target: under 1 s);
  * a folder of large semicolon files (generated once into DIR and reused),
    with --jobs 1, 2 and 4: the speed-up of inspecting files in threads.

    python bench/bench_inspect.py [--corpus DIR] [--data-dir DIR] [--files 8] [--size-mb 64] [--repeat 3]
                                  [--before REV]

With --before REV the corpus is also inspected by the command as it was at
git revision REV (its inspectcli.py, on the same native module), the runs
alternating, and the ratio of the two is printed; the folder part is left out.

The corpus is $VINDRA_CORPUS or the `shared/corpus` folder beside the
checkout; without it that part is skipped.  Prints the processor time of the
runs too: on a busy machine it tells how much of the wall clock was the
command's own work, and with threads how many processors it kept busy.
"""

import argparse
import contextlib
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bench_probewell import generate, warm  # noqa: E402


def find_corpus(given):
    for c in (given, os.environ.get("VINDRA_CORPUS"), os.path.join(HERE, "..", "..", "shared", "corpus")):
        if c and os.path.isfile(os.path.join(c, "MANIFEST.tsv")):
            return os.path.abspath(c)
    return None


def timed(args, inspectcli=None):
    """(wall, processor) seconds of one run of the command, output discarded."""
    if inspectcli is None:
        from tarsel.vindra.datareader import inspectcli

    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink), contextlib.redirect_stderr(sink):
        w, c = time.perf_counter(), time.process_time()
        inspectcli.main(args)
        return time.perf_counter() - w, time.process_time() - c


def command_at(revision):
    """The inspection command's module as it was at a git revision."""
    import importlib.util
    import subprocess
    import tempfile

    text = subprocess.run(["git", "-C", HERE, "show", revision + ":src/tarsel/vindra/datareader/inspectcli.py"],
                          check=True, capture_output=True).stdout
    folder = tempfile.mkdtemp(prefix="bench-inspect-")
    path = os.path.join(folder, "inspectcli_before.py")
    with open(path, "wb") as f:
        f.write(text)
    name = "tarsel.vindra.datareader._inspectcli_before"  # its relative imports resolve in the package
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def side_by_side(variants, repeat, commands=None):
    """Median (wall, processor) per variant; the variants' runs alternate.
    `commands` gives a variant's module where it is not the installed one."""
    walls = {name: [] for name in variants}
    cpus = {name: [] for name in variants}
    for _ in range(repeat):
        for name, args in variants.items():
            w, c = timed(args, (commands or {}).get(name))
            walls[name].append(w)
            cpus[name].append(c)
    return {name: (statistics.median(walls[name]), statistics.median(cpus[name])) for name in variants}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus")
    ap.add_argument("--data-dir", default=os.path.join(HERE, "data", "inspect"))
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--size-mb", type=int, default=64)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--before", metavar="REV", help="compare with the command at this git revision")
    args = ap.parse_args()

    import tarsel.vindra.datareader.inspectcli  # noqa: F401 - imports are start-up, not measured

    print("Python {0}, {1} processors".format(sys.version.split()[0], os.cpu_count()))
    corpus = find_corpus(args.corpus)
    if corpus:
        timed([corpus])  # the page cache and the file-type library's database, once
        (wall, cpu), = side_by_side({"corpus": [corpus, "--jobs", "1"]}, args.repeat).values()
        files = sum(len(f) for _, _, f in os.walk(corpus))
        print("corpus ({0} files), --jobs 1: {1:.3f} s wall, {2:.3f} s processor (median of {3})".format(
            files, wall, cpu, args.repeat))
    else:
        print("corpus not found: set VINDRA_CORPUS or pass --corpus")
    if corpus and args.before:
        before = command_at(args.before)
        timed([corpus], before)
        runs = side_by_side({"before": [corpus, "--jobs", "1"], "now": [corpus, "--jobs", "1"]}, args.repeat,
                            {"before": before})
        for name, (wall, cpu) in runs.items():
            print("corpus, --jobs 1, {0}: {1:.3f} s wall, {2:.3f} s processor".format(name, wall, cpu))
        print("now / {0}: {1:.3f} wall, {2:.3f} processor".format(
            args.before, runs["now"][0] / runs["before"][0], runs["now"][1] / runs["before"][1]))
        return 0

    os.makedirs(args.data_dir, exist_ok=True)
    for k in range(args.files):
        path = os.path.join(args.data_dir, "large_{0:02d}.csv".format(k))
        generate(path, args.size_mb << 20, "\n", k % 2 == 1, seed=10 + k)
        warm(path)
    jobs = [1, 2, 4]
    results = side_by_side({j: [args.data_dir, "--jobs", str(j)] for j in jobs}, args.repeat)
    total = sum(os.path.getsize(os.path.join(args.data_dir, f)) for f in os.listdir(args.data_dir)) / 1e6
    base = results[1][0]
    print("{0} files, {1:.0f} MB in all (median of {2}):".format(args.files, total, args.repeat))
    for j in jobs:
        wall, cpu = results[j]
        print("  --jobs {0}: {1:.3f} s wall, {2:.0f} MB/s, speed-up {3:.2f}x, {4:.3f} s processor "
              "({5:.2f} processors busy on average)".format(j, wall, total / wall, base / wall, cpu, cpu / wall))
    return 0


if __name__ == "__main__":
    sys.exit(main())
