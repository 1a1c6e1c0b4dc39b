"""The reader's scan kernels alone, side by side with those of another commit.

Builds bench/kernel_timing.cpp with g++ against extensions/probewell of this
tree and, with --against REV, of that commit too (taken with git archive),
each kernel file with the flags its CMakeLists.txt gives it.  Then it times
every kernel the processor runs on five generated files (ASCII with LF and
with CRLF, accented as in bench_probewell.py, accented with some three-byte
characters, and CJK), alternating the builds, and prints the least time of
all rounds in nanoseconds a byte:

  cached  the kernel's own work, on data in the cache;
  read    pread into a 1 MiB buffer and scan, as the module reads.

    python bench/bench_kernels.py [--against REV] [--size-mb 8] [--rounds 6] [--cflags=-fno-tree-vectorize]

Line counts and verdicts are checked to agree between every kernel and build.

With --count it counts instructions instead of timing, for processors that
cannot be timed here: every kernel's executed instructions per 64 bytes on
each file (the first 256 KiB, bench/kernel_passes.cpp), natively under
callgrind (which does not run AVX-512) and, where Debian's cross compilers
and qemu-user are installed, for ARM64 and s390x from qemu's log of every
instruction it executes.  The same builds' flags apply (--cflags too).

    python bench/bench_kernels.py --count [--size-mb 1]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCES = "extensions/probewell"

sys.path.insert(0, HERE)
from bench_probewell import generate, make_line  # noqa: E402

# As the module is built (the Release flags of its CMake build).
CFLAGS = ["-O3", "-DNDEBUG", "-fno-strict-aliasing"]

FILES = ["ascii_lf", "ascii_crlf", "accented_lf", "mixed_lf", "cjk_lf"]


def write_lines(path, size, lines):
    chunk = ("\n".join(lines) + "\n").encode("utf-8")
    with open(path, "wb") as f:
        while f.tell() < size:
            f.write(chunk)


def make_files(folder, size):
    paths = {}
    for name in FILES:
        paths[name] = os.path.join(folder, name + ".csv")
    generate(paths["ascii_lf"], size, "\n", False)
    generate(paths["ascii_crlf"], size, "\r\n", False)
    generate(paths["accented_lf"], size, "\n", True)
    rng = random.Random(2)
    mixed = []
    for _ in range(20000):
        line = make_line(rng, True)
        if rng.random() < 0.2:
            line = line.replace(";", ";\u201c", 1) + "\u201d"
        if rng.random() < 0.1:
            line += " \u2014 x"
        mixed.append(line)
    write_lines(paths["mixed_lf"], size, mixed)
    cjk = [";".join("".join(chr(rng.randrange(0x4E00, 0x9FFF)) for _ in range(rng.randrange(2, 6)))
                    for _ in range(5)) for _ in range(20000)]
    write_lines(paths["cjk_lf"], size, cjk)
    return [paths[name] for name in FILES]


def kernel_flags(src):
    """{file: [flags]} for the kernel files that CMakeLists.txt builds with flags of their own:
    probewell_kernel(FILE FLAG...), or set_source_files_properties in older commits."""
    with open(os.path.join(src, "CMakeLists.txt")) as f:
        text = f.read()
    found = re.findall(r'set_source_files_properties\((\S+)\s+PROPERTIES\s+COMPILE_OPTIONS\s+"([^"]+)"\)', text)
    flags = {name: value.split(";") for name, value in found}
    for line in text.splitlines():
        call = re.match(r"\s*probewell_kernel\((\S+)((?:\s+-\S+)*)\)", line)
        if call:
            flags[call.group(1)] = call.group(2).split()
    return flags


def kernel_sources(src):
    """The scan kernels' source files that CMakeLists.txt names (of any processor: each
    file compiles to nothing where its processor is not the target)."""
    with open(os.path.join(src, "CMakeLists.txt")) as f:
        return sorted(set(re.findall(r"\b(linescan\w*\.cpp)\b", f.read())))


def build(src, out, extra, main="kernel_timing", cxx="g++", defines=("-DPROBEWELL_HAVE_LOOKUP_KERNELS=1",)):
    objects = []
    common = [cxx] + CFLAGS + extra + ["-std=c++20"] + list(defines) + ["-I" + src]
    flags = kernel_flags(src) if cxx == "g++" else {}
    units = [(name, flags.get(name, [])) for name in kernel_sources(src)]
    if cxx != "g++":
        # Cross-built: the portable kernel and this processor's own, linked
        # statically for the emulator.
        units = [u for u in units if u[0] in ("linescan.cpp", "linescan_portable.cpp", "linescan_neon.cpp")]
        common.append("-static")
    for name, flags in units:
        obj = os.path.join(out, name + ".o")
        subprocess.run(common + flags + ["-c", os.path.join(src, name), "-o", obj], check=True)
        objects.append(obj)
    exe = os.path.join(out, main)
    subprocess.run(common + [os.path.join(HERE, main + ".cpp")] + objects + ["-o", exe], check=True)
    return exe


# Processors counted under emulation: (name, compiler, emulator, defines).
CROSS = [
    ("aarch64", "aarch64-linux-gnu-g++", "qemu-aarch64-static", ["-DPROBEWELL_HAVE_NEON_KERNEL=1"]),
    ("s390x", "s390x-linux-gnu-g++", "qemu-s390x-static", []),
]


def executed(runner, exe, kernel, path, passes):
    """Instructions executed by exe scanning path passes times under runner."""
    if runner == "callgrind":
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", exe, kernel, path,
                              str(passes)], capture_output=True, text=True)
        found = re.search(r"Collected : (\d+)", out.stderr)
        return int(found.group(1)) if out.returncode == 0 and found else None
    # One instruction a block, every block logged as it runs.
    out = subprocess.run([runner, "-singlestep", "-d", "exec,nochain", "-D", "/dev/stderr", exe, kernel, path,
                          str(passes)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return out.stderr.count(b"\nTrace ") + out.stderr.startswith(b"Trace ")


def count(work, files, extra):
    """Prints instructions per 64 bytes: one pass less than two, over 256 KiB."""
    src = os.path.join(ROOT, SOURCES)
    os.mkdir(os.path.join(work, "native"))
    targets = [("native", "callgrind", build(src, os.path.join(work, "native"), extra, "kernel_passes"))]
    for name, cxx, emulator, defines in CROSS:
        if shutil.which(cxx) and shutil.which(emulator):
            out = os.path.join(work, name)
            os.mkdir(out)
            targets.append((name, emulator, build(src, out, extra, "kernel_passes", cxx, defines)))
        else:
            print("no {0} or {1}: {2} not counted".format(cxx, emulator, name))
    print("kernel instructions per 64 bytes (first 256 KiB of each file), flags {0}".format(" ".join(CFLAGS + extra)))
    print("{0:<22}".format("") + "".join("{0:>13}".format(name) for name in FILES))
    for target, runner, exe in targets:
        list_cmd = [exe, "list"] if runner == "callgrind" else [runner, exe, "list"]
        kernels = subprocess.run(list_cmd, check=True, capture_output=True, text=True).stdout.split()
        for kernel in kernels:
            cells = []
            for path in files:
                size = min(os.path.getsize(path), 256 << 10) & ~63
                one, two = (executed(runner, exe, kernel, path, p) for p in (1, 2))
                cells.append("{0:>13.1f}".format((two - one) * 64 / size) if one and two else "{0:>13}".format("n/a"))
            print("{0:<22}".format(target + " " + kernel) + "".join(cells))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--against", metavar="REV", help="also time the kernels of this commit")
    ap.add_argument("--size-mb", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=6, help="runs of each build, alternated")
    ap.add_argument("--inner", type=int, default=20, help="rounds within each run")
    ap.add_argument("--cflags", default="", help="more compiler flags for both builds, e.g. -fno-tree-vectorize")
    ap.add_argument("--count", action="store_true", help="count instructions (also ARM64 and s390x) instead of timing")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="kernels-")
    try:
        files = make_files(work, args.size_mb << 20)
        extra = args.cflags.split()
        if args.count:
            return count(work, files, extra)
        os.mkdir(os.path.join(work, "this"))
        builds = [("this", build(os.path.join(ROOT, SOURCES), os.path.join(work, "this"), extra))]
        if args.against:
            tree = os.path.join(work, "against")
            os.mkdir(tree)
            archive = subprocess.run(["git", "-C", ROOT, "archive", args.against, SOURCES], check=True,
                                     capture_output=True).stdout
            subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
            os.mkdir(os.path.join(tree, "out"))
            builds.insert(0, (args.against, build(os.path.join(tree, SOURCES), os.path.join(tree, "out"), extra)))

        best = {}
        lines = {}
        for _ in range(args.rounds):
            for label, exe in builds:
                out = subprocess.run([exe, str(args.inner)] + files, check=True, capture_output=True,
                                     text=True).stdout
                for row in out.splitlines():
                    kind, kernel, path, a, b = row.split()
                    key = (label, kernel, os.path.basename(path)[:-4])
                    if kind == "lines":
                        lines.setdefault(key[2], set()).add((a, b))
                    else:
                        old = best.get(key, (1e9, 1e9))
                        best[key] = (min(old[0], float(a)), min(old[1], float(b)))

        print("kernel timing: ns a byte, least of {0} x {1} rounds, {2} MB files; cached / read".format(
            args.rounds, args.inner, args.size_mb))
        print("{0:<24}".format("") + "".join("{0:>17}".format(name) for name in FILES)
              + "{0:>22}".format("accented/ascii c / r"))
        for label, kernel in sorted({k[:2] for k in best}, key=lambda k: (k[1], k[0] != args.against)):
            cells = [best[label, kernel, name] for name in FILES]
            row = "{0:<24}".format(label[:12] + " " + kernel)
            row += "".join("{0:>8.4f} /{1:>7.4f}".format(*c) for c in cells)
            row += "{0:>13.2f} /{1:>5.2f}".format(cells[0][0] / cells[2][0], cells[0][1] / cells[2][1])
            print(row)
        disagree = {name: seen for name, seen in lines.items() if len(seen) != 1}
        for name, seen in disagree.items():
            print("DISAGREE", name, sorted(seen))
        return 1 if disagree else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
