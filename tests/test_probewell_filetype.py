"""getfiletype and the module as imported: with and without the file-type library."""

import os
import pathlib
import sys
import types

import pytest

from probewell_helpers import CORPUS, DATA, SAMPLES, manifest, named_outcome, needs_corpus, outcome, run_python

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")


def test_module_names():
    import ravelkit.excelutils as eu
    import vindra.datareader.excelsource as es

    assert pw.os is os
    assert pw.KOmagic is False and pw.magic is sys.modules["magic"]
    assert pw.getranges is es.getranges and pw.analyseRangeData is es.analyseRangeData
    assert pw.simpleRangeType is eu.simpleRangeType and pw.multiRangesType is eu.multiRangesType
    assert {"txt", "csv"} <= set(pw.simpleRangeType)
    # bound in the order of the module's initialisation: imports, then functions
    public = [n for n in vars(pw) if not n.startswith("_")]
    assert public == ["os", "magic", "KOmagic", "getranges", "analyseRangeData",
                      "simpleRangeType", "multiRangesType",
                      "getfiletype", "getDataFileRanges", "inspectFile"]


@pytest.fixture
def fake_magic(monkeypatch):
    """Makes the module's magic answer a chosen MIME type."""
    box = types.SimpleNamespace(mime="text/plain", calls=[])

    def from_file(filename, mime):
        box.calls.append((filename, mime))
        return box.mime

    monkeypatch.setattr(pw, "magic", types.SimpleNamespace(from_file=from_file))
    return box


@pytest.mark.parametrize(
    "mime, expected",
    [
        ("application/vnd.ms-excel", "xls"),
        ("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"),
        ("application/vnd.openxmlformats-officedocument", "xlsx"),
        ("application/vnd.oasis.opendocument.spreadsheet", "unknown spreadsheet"),
        ("application/vnd.sqlite3", "unknown spreadsheet"),
        ("application/vnd.MS-EXCEL", "unknown spreadsheet"),
        ("application/vnd", "unknown spreadsheet"),  # no vendor part
        ("application/vnd.", "unknown spreadsheet"),
        ("application/pdf", "unknown application"),
        ("application/vndx.ms-excel", "unknown application"),
        ("application/x-ole-storage", "unknown application"),
        ("application/", "unknown application"),
        ("application", "unknown"),  # no subtype
        ("Application/vnd.ms-excel", "unknown"),
        ("image/png", "unknown"),
        ("inode/x-empty", "unknown"),
        ("text/html", "unknown"),
        ("", "unknown"),
    ],
)
def test_mime_types(fake_magic, mime, expected):
    fake_magic.mime = mime
    assert pw.getfiletype("/no/such/file") == expected
    assert fake_magic.calls == [("/no/such/file", True)]


@pytest.mark.parametrize("mime", ["text/plain", "text/csv"])
@pytest.mark.parametrize(
    "text, expected",
    [
        ("a;b;c\n1;2;3\n", "csv"),
        ("a\tb\n1\t2\n", "txt"),
        ("a;b\tc\n1;2\td\n", "csv"),  # both fit: semicolons win
        ("a;b\n1;2;3\n", "unknown"),
        ("a;b;c\n", "unknown"),  # the missing second line splits into one field
        ("a;b", "unknown"),
        ("1,5;2,5;3\n1,5;2,5;3\n1,5;2,5;3\n", "csv"),
        ("a,b,c\n1,2,3\n", "unknown"),
        ("a;b\r\n1;2\r\n", "csv"),
        ("\ufeffa;b\n1;2\n", "csv"),
        ("", "unknown"),
    ],
)
def test_plain_text_split_test(fake_magic, tmp_path, mime, text, expected):
    fake_magic.mime = mime
    path = tmp_path / "t.csv"
    path.write_text(text, encoding="utf-8")
    assert pw.getfiletype(str(path)) == expected


def test_decimal_comma_semicolon_file_with_real_library(tmp_path):
    # libmagic calls such a file text/csv; it must still be recognised.
    import magic

    path = tmp_path / "decimal_commas.csv"
    path.write_text("1,5;2,5;3\n4,5;5,5;6\n7,5;8,5;9\n")
    assert magic.from_file(str(path), True) == "text/csv"
    assert pw.getfiletype(str(path)) == "csv"
    # Decimal commas do not convert, so the first line is taken as titles.
    assert pw.inspectFile(str(path)) == ("csv", 2, True, ["1,5", "2,5", "3"])
    comma = tmp_path / "comma.csv"
    comma.write_text("a,b,c\n" + "1,2,3\n" * 20)
    assert pw.getfiletype(str(comma)) == "unknown"


def test_file_is_closed_on_every_path(fake_magic, tmp_path, monkeypatch):
    opened = []

    def tracking_open(name, mode):
        f = open(name, mode)
        opened.append(f)
        return f

    monkeypatch.setattr(pw, "open", tracking_open, raising=False)
    good = tmp_path / "good.csv"
    good.write_text("a;b\n1;2\n")
    bad = tmp_path / "bad.csv"
    bad.write_bytes(b"a;b\n1;2\n\xff\xfe\n")  # text mode decodes a block: fails on the first readline
    assert pw.getfiletype(str(good)) == "csv"
    with pytest.raises(UnicodeDecodeError):
        pw.getfiletype(str(bad))
    assert len(opened) == 2 and all(f.closed for f in opened)


def test_close_failure_after_read_failure_is_chained(fake_magic, tmp_path, monkeypatch):
    class Broken:
        def readline(self):
            raise KeyError("read")

        def close(self):
            raise OSError("close")

    monkeypatch.setattr(pw, "open", lambda name, mode: Broken(), raising=False)
    with pytest.raises(OSError, match="close") as info:
        pw.getfiletype("x")
    assert isinstance(info.value.__context__, KeyError)


def test_errors_from_the_library_reach_the_caller(tmp_path):
    with pytest.raises(FileNotFoundError):
        pw.getfiletype(str(tmp_path / "missing.csv"))
    with pytest.raises(IsADirectoryError):
        pw.getfiletype(str(tmp_path))


@pytest.mark.parametrize(
    "name, expected",
    [
        ("data.tar.gz", "gz"),
        ("table.ODS", "ODS"),
        ("noext", ""),
        ("/some/dir.d/file", ""),
        (".bashrc", ""),
        ("a.xlsx", "xlsx"),
        (b"a.csv", b"csv"),
        (pathlib.PurePosixPath("d/a.xls"), "xls"),
        (12, "unknown"),
        (None, "unknown"),
    ],
)
def test_without_library_the_extension_decides(monkeypatch, name, expected):
    monkeypatch.setattr(pw, "KOmagic", True)
    monkeypatch.delattr(pw, "magic")
    assert pw.getfiletype(name) == expected


def test_without_library_every_error_is_swallowed(monkeypatch):
    monkeypatch.setattr(pw, "KOmagic", 1)

    def boom(name):
        raise RuntimeError("anything")

    monkeypatch.setattr(pw, "os", types.SimpleNamespace(path=types.SimpleNamespace(splitext=boom)))
    assert pw.getfiletype("a.csv") == "unknown"
    monkeypatch.setattr(pw, "os", types.SimpleNamespace(path=types.SimpleNamespace(splitext=lambda n: ("a",))))
    assert pw.getfiletype("a.csv") == "unknown"


def test_import_without_the_library(tmp_path):
    data = tmp_path / "x.csv"
    data.write_text("a;b\n1;2\n")
    proc = run_python(
        """
        import sys
        sys.modules["magic"] = None
        from tarsel.vindra.datareader import probewell
        print(probewell.KOmagic, hasattr(probewell, "magic"))
        print(probewell.getfiletype("book.xlsx"), probewell.getfiletype({0!r}))
        print(probewell.inspectFile({0!r}))
        print(probewell.getDataFileRanges("book.ods"), probewell.getDataFileRanges({0!r}))
        """.format(str(data))
    )
    assert proc.stdout.splitlines() == [
        "True False",
        "xlsx csv",
        "('csv', 1, True, ['a', 'b'])",
        "None []",
    ]


def test_import_fails_without_the_spreadsheet_helpers():
    proc = run_python(
        """
        import sys
        sys.modules["ravelkit.excelutils"] = None
        try:
            from tarsel.vindra.datareader import probewell
        except ImportError as e:
            print("ImportError")
        """
    )
    assert proc.stdout.strip() == "ImportError"


def test_names_are_looked_up_at_call_time(monkeypatch):
    monkeypatch.setattr(pw, "magic", types.SimpleNamespace(from_file=lambda f, m: "application/vnd.ms-excel"))
    assert pw.getfiletype("x") == "xls"
    monkeypatch.setattr(pw, "KOmagic", True)
    assert pw.getfiletype("x.abc") == "abc"
    monkeypatch.setattr(pw, "os", types.SimpleNamespace(path=types.SimpleNamespace(splitext=lambda n: ("s", ".zz"))))
    assert pw.getfiletype("x.abc") == "zz"
    monkeypatch.delattr(pw, "KOmagic")
    with pytest.raises(NameError, match="KOmagic"):
        pw.getfiletype("x")


@pytest.mark.parametrize("name", SAMPLES)
def test_sample_types(name):
    # libmagic's verdicts on the samples: text/plain for the separated text,
    # text/csv for the comma file, inode/x-empty, the two workbook types,
    # the open-document spreadsheet, and application/encrypted.
    assert named_outcome(pw.getfiletype, str(DATA / name)) == SAMPLES[name][0]


@needs_corpus
@pytest.mark.parametrize("row", manifest(), ids=lambda r: r["file"])
def test_corpus_types(row):
    # expected_type was worked out with libmagic 5.44 as here.  No file of the
    # corpus is a semicolon or tab table that libmagic calls text/csv, so
    # reading text/csv like text/plain changes none of them.
    got = outcome(pw.getfiletype, str(CORPUS / row["file"]))
    expected = row["expected_type"]
    if expected == "UnicodeDecodeError":
        assert got is UnicodeDecodeError
    else:
        assert got == expected
