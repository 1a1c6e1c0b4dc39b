"""Repeated calls, error paths included, leave no references or memory behind."""

import gc
import os
import sys
import tempfile
import types

import pytest

from leakcheck import assert_no_leak
from probewell_helpers import run_python

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.fixture
def files(tmp_path):
    good = tmp_path / "good.csv"
    good.write_text("a;b\n1;2\n" * 50)
    numeric = tmp_path / "numeric.csv"
    numeric.write_text("\ufeff1;2\r\n3;4\r")
    bad = tmp_path / "bad.csv"
    bad.write_bytes(b"1;2\n" * 100 + b"\xff\n")
    cut = tmp_path / "cut.csv"
    cut.write_bytes(b"1;2\n\xe2\x82")
    return types.SimpleNamespace(good=str(good), numeric=str(numeric), bad=str(bad), cut=str(cut),
                                 missing=str(tmp_path / "missing.csv"), dir=str(tmp_path))


def calls(files):
    fd_good = lambda: os.open(files.good, os.O_RDONLY)  # noqa: E731
    return [
        lambda: pw.getfiletype(files.good),
        lambda: pw.getfiletype(files.missing),
        lambda: pw.getfiletype(files.bad),
        lambda: pw.getfiletype(),
        lambda: pw.getfiletype(files.good, x=1),
        lambda: pw.getDataFileRanges(files.good),
        lambda: pw.getDataFileRanges(files.good, "ods"),
        lambda: pw.inspectFile(files.good),
        lambda: pw.inspectFile(files.numeric, "csv", "", False),
        lambda: pw.inspectFile(files.good, ftype="txt", forceTitles=True),
        lambda: pw.inspectFile(fd_good(), "csv"),
        lambda: pw.inspectFile(files.bad, "csv"),
        lambda: pw.inspectFile(files.cut, "csv"),
        lambda: pw.inspectFile(files.missing, "csv"),
        lambda: pw.inspectFile(files.dir, "txt"),
        lambda: pw.inspectFile(files.good.encode(), "csv"),
        lambda: pw.inspectFile(files.good, "csv", "", 1, 2),
        lambda: pw.inspectFile("x", "xlsx", "Sheet!A1:B2"),
        lambda: pw.inspectFile("x", "xlsx"),
        lambda: pw._inspect_native(files.good, "csv", False, "portable", 64),
        lambda: pw._inspect_native(files.bad, "csv", False, "sse2" if "sse2" in pw._kernels() else None, 64),
    ]


def run_all(fns, times):
    for _ in range(times):
        for fn in fns:
            try:
                fn()
            except Exception:
                pass


@pytest.fixture
def stub_workbook(monkeypatch):
    monkeypatch.setattr(pw, "getranges", lambda f, t: ["", "R1"])
    monkeypatch.setattr(pw, "analyseRangeData", lambda f, t, r: [r, 1, False, []])


def test_no_growth_over_repeated_calls(files, stub_workbook, capsys):
    # The arguments and the module's objects each call uses: a reference
    # leaked on any path shows in one of their counts or in the blocks.
    names = ["getfiletype", "inspectFile", "getranges", "analyseRangeData", "simpleRangeType", "os", "magic"]
    watched = [files.good, files.bad, files.cut, files.missing, files.numeric] + [getattr(pw, n) for n in names]
    fns = calls(files)
    run_all(fns, 10)  # the libraries' caches settle
    before_rss = rss_kib()
    # On 3.12 some caches take fifty rounds or so to settle: a clean run
    # stops at the first round that leaves the blocks as they were.
    assert_no_leak(lambda: run_all(fns, 1), watched, rounds=80, warmup=0)
    assert rss_kib() - before_rss < 4 * 1024
    capsys.readouterr()


def test_open_descriptors_are_all_closed(files):
    fds = len(os.listdir("/proc/self/fd"))
    run_all(calls(files), 100)
    assert len(os.listdir("/proc/self/fd")) == fds



# --- descriptors around every failing path ---------------------------------------


def failing_calls(tmp_path):
    """(label, call, exception class) for each way a call can fail on a file:
    the call opens what it needs itself, so every descriptor it made must be
    closed again when it raises."""
    missing = str(tmp_path / "missing.csv")
    folder = str(tmp_path)
    latin = tmp_path / "latin.csv"
    latin.write_bytes(b"caf\xe9;prix\n1;2\n")
    cut = tmp_path / "cut.csv"
    cut.write_bytes(b"1;2\n" * 3000 + b"\xe2\x82")
    mem = "/proc/self/mem"  # reading it from offset 0 fails with EIO

    def fd(path):
        return lambda: os.open(path, os.O_RDONLY)

    cases = []
    for label, path, exc in (("missing", missing, FileNotFoundError), ("directory", folder, IsADirectoryError)):
        cases += [
            (label + " getfiletype", lambda p=path: pw.getfiletype(p), exc),
            (label + " inspectFile", lambda p=path: pw.inspectFile(p, "csv"), exc),
            (label + " inspectFile detected", lambda p=path: pw.inspectFile(p), exc),
        ]
    for label, path in (("undecodable", str(latin)), ("cut short", str(cut))):
        cases += [
            (label + " inspectFile", lambda p=path: pw.inspectFile(p, "csv"), UnicodeDecodeError),
            (label + " inspectFile through open", lambda p=path: pw.inspectFile(fd(p)(), "txt"), UnicodeDecodeError),
        ]
    cases += [
        ("undecodable getfiletype", lambda: pw.getfiletype(str(latin)), UnicodeDecodeError),
        ("undecodable inspectFile detected", lambda: pw.inspectFile(str(latin)), UnicodeDecodeError),
        ("read error inspectFile", lambda: pw.inspectFile(mem, "csv"), OSError),
        ("read error inspectFile through open", lambda: pw.inspectFile(fd(mem)(), "csv"), OSError),
    ]
    return cases


def test_failing_paths_close_their_descriptors(tmp_path):
    for label, call, exc in failing_calls(tmp_path):
        fds = len(os.listdir("/proc/self/fd"))
        with pytest.raises(exc):
            call()
        assert len(os.listdir("/proc/self/fd")) == fds, label


def test_read_error_in_type_detection_closes_the_file(tmp_path, monkeypatch):
    # libmagic calls the file plain text; reading it then fails.
    path = tmp_path / "plain.csv"
    path.write_text("a;b\n1;2\n")
    monkeypatch.setattr(pw, "open", lambda name, mode: open("/proc/self/mem", mode), raising=False)
    fds = len(os.listdir("/proc/self/fd"))
    with pytest.raises(OSError):
        pw.getfiletype(str(path))
    assert len(os.listdir("/proc/self/fd")) == fds


def test_unreadable_file_leaves_no_descriptor():
    # As root, permissions deny nothing: the check runs as "nobody" then.
    d = tempfile.mkdtemp()
    try:
        os.chmod(d, 0o755)
        path = os.path.join(d, "secret.csv")
        with open(path, "w") as f:
            f.write("a;b\n1;2\n")
        os.chmod(path, 0)
        proc = run_python(
            """
            import os
            from tarsel.vindra.datareader import probewell
            if os.geteuid() == 0:
                os.setgid(65534); os.setuid(65534)
            for call in (lambda: probewell.getfiletype({0!r}), lambda: probewell.inspectFile({0!r}, "csv"),
                         lambda: probewell.inspectFile({0!r})):
                before = len(os.listdir("/proc/self/fd"))
                try:
                    call()
                    print("no error")
                except PermissionError:
                    print("PermissionError", len(os.listdir("/proc/self/fd")) - before)
            """.format(path),
            check=False,
        )
        if proc.returncode != 0:
            pytest.skip("cannot run as an unprivileged user here: " + proc.stderr[-300:])
        assert proc.stdout.splitlines() == ["PermissionError 0"] * 3
    finally:
        os.remove(os.path.join(d, "secret.csv"))
        os.rmdir(d)
