"""Check that a source distribution holds the sources and nothing built.

Usage: python .ci/check_sdist.py DIST.tar.gz [CHECKOUT]

The sdist must hold exactly the files that git tracks in CHECKOUT (default:
the checkout this script is in), plus the PKG-INFO that the build writes:
no build trees, compiled modules, object files or caches.  No file in it, nor
in a wheel beside it, may hold a path of the machine it was made on (a home
folder, an interpreter's site-packages).  It prints the listing, then one
line per fault, and exits 1 when there is any.
"""
import fnmatch
import pathlib
import re
import subprocess
import sys
import tarfile
import zipfile

BUILT = ("*.so", "*.o", "*.a", "*.pyc", "*.pyd", "*.whl", "*.tar.gz")
BUILT_DIRS = {"build", "dist", "__pycache__", ".ci-work", "_skbuild"}
# What a release cannot go without, whatever else changes.
REQUIRED = ("pyproject.toml", "README.md", "LICENSE", "CMakeLists.txt", "PKG-INFO",
            "extensions/graftery/*.cpp", "extensions/probewell/*.cpp",
            "src/tarsel/vindra/util/graftery.pyi", "src/tarsel/vindra/datareader/probewell.pyi",
            "src/tarsel/py.typed", "src/vindra/py.typed", "src/ravelkit/py.typed",
            "tests/conftest.py", "tests/test_*.py")


# Paths that name one machine's folders.  Written so that this file does not
# match itself.
MACHINE_PATH = re.compile(rb"/(?:work|root|tmp/pytest-of-[^/]+)/|/(?:home|Users)/[^/\s\"']+/"
                          rb"|/\.pyenv/|/(?:site|dist)-packages/|[A-Z]:(?:\\)+Users(?:\\)+")


def machine_paths(name, data):
    """A fault for each distinct machine path in one file's bytes."""
    found = sorted({m.group().decode("utf-8", "replace") for m in MACHINE_PATH.finditer(data)})
    return ["path of a machine in {0}: {1}".format(name, path) for path in found]


def archive_members(path):
    """(name, bytes) of each file of an sdist or a wheel."""
    if str(path).endswith(".whl"):
        with zipfile.ZipFile(path) as whl:
            for name in whl.namelist():
                if not name.endswith("/"):
                    yield name, whl.read(name)
        return
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            if member.isfile():
                yield member.name, tar.extractfile(member).read()


def sdist_files(path):
    with tarfile.open(path) as tar:
        names = [m.name for m in tar.getmembers() if m.isfile()]
    top = {n.split("/", 1)[0] for n in names}
    if len(top) != 1:
        sys.exit("{0}: expected one top folder, found {1}".format(path, sorted(top)))
    return sorted(n.split("/", 1)[1] for n in names)


def tracked_files(checkout):
    out = subprocess.run(["git", "-C", str(checkout), "ls-files", "-z"],
                         check=True, stdout=subprocess.PIPE).stdout
    return {f for f in out.decode().split("\0") if f}


def faults(files, tracked):
    found = []
    for f in files:
        parts = f.split("/")
        if BUILT_DIRS.intersection(parts[:-1]) or any(fnmatch.fnmatch(parts[-1], p) for p in BUILT):
            found.append("built file: " + f)
        elif f != "PKG-INFO" and f not in tracked:
            found.append("not tracked by git: " + f)
    for f in sorted(tracked - set(files)):
        found.append("tracked but missing: " + f)
    for pattern in REQUIRED:
        if not fnmatch.filter(files, pattern):
            found.append("required but missing: " + pattern)
    return found


def main(argv):
    dist = argv[1]
    checkout = pathlib.Path(argv[2] if len(argv) > 2 else pathlib.Path(__file__).parent.parent)
    files = sdist_files(dist)
    print("\n".join(files))
    found = faults(files, tracked_files(checkout))
    for archive in [pathlib.Path(dist)] + sorted(pathlib.Path(dist).parent.glob("*.whl")):
        for name, data in archive_members(archive):
            found.extend(machine_paths("{0}:{1}".format(archive.name, name), data))
    for line in found:
        print("sdist: " + line, file=sys.stderr)
    print("{0}: {1} files, {2} faults".format(dist, len(files), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
