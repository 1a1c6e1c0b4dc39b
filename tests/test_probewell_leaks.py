"""Repeated calls, error paths included, leave no references or memory behind."""

from __future__ import annotations

import gc
import os
import sys
import tracemalloc
import types

import pytest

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


def test_no_growth_over_many_calls(files, stub_workbook, capsys):
    fns = calls(files)
    run_all(fns, 50)  # warm caches and interned state
    gc.collect()
    args = [files.good, files.bad, files.missing]
    counts = [sys.getrefcount(a) for a in args]
    tracemalloc.start()
    before_traced = tracemalloc.get_traced_memory()[0]
    before_rss = rss_kib()
    run_all(fns, 1500)
    gc.collect()
    traced = tracemalloc.get_traced_memory()[0] - before_traced
    tracemalloc.stop()
    grown = rss_kib() - before_rss
    assert [sys.getrefcount(a) for a in args] == counts
    assert traced < 64 * 1024, traced
    assert grown < 4 * 1024, grown
    capsys.readouterr()


def test_module_objects_keep_their_counts(files, stub_workbook):
    names = ["getfiletype", "inspectFile", "getranges", "analyseRangeData", "simpleRangeType", "os", "magic"]
    objs = [getattr(pw, n) for n in names] + [True, False, None]
    fns = calls(files)
    run_all(fns, 10)
    gc.collect()
    counts = [sys.getrefcount(o) for o in objs[:-3]]
    run_all(fns, 200)
    gc.collect()
    assert [sys.getrefcount(o) for o in objs[:-3]] == counts


def test_open_descriptors_are_all_closed(files):
    fds = len(os.listdir("/proc/self/fd"))
    run_all(calls(files), 100)
    assert len(os.listdir("/proc/self/fd")) == fds

