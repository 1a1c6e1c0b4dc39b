"""inspectFile and getDataFileRanges: separated text, workbooks, calling forms."""

import builtins
import sys
import types

import pytest

from probewell_helpers import CORPUS, DATA, SAMPLES, named_outcome, needs_corpus

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")


@pytest.fixture
def text(tmp_path):
    def _text(content, name="t.csv"):
        p = tmp_path / name
        p.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return str(p)

    return _text


@pytest.mark.parametrize(
    "content, ftype, force, expected",
    [
        ("a;b\n1;2\n3;4\n", "csv", False, ("csv", 2, True, ["a", "b"])),
        ("1;2\n3;4\n", "csv", False, ("csv", 2, False, [])),
        ("1;2\n3;4\n", "csv", True, ("csv", 1, True, ["1", "2"])),
        ("1;2;\n3;4;\n", "csv", False, ("csv", 1, True, ["1", "2", ""])),
        ("1,5;2\n", "csv", False, ("csv", 0, True, ["1,5", "2"])),
        (" 1 ;\t2\t; 1e3 ;nan;-Infinity;1_000\n", "csv", False, ("csv", 1, False, [])),
        ("\u00a01\u2003;\u0663\n", "csv", False, ("csv", 1, False, [])),
        ("a\tb\n1\t2\n", "txt", False, ("txt", 1, True, ["a", "b"])),
        ("1\t2\n3\t4\n", "txt", False, ("txt", 2, False, [])),
        ("1;2\n3;4\n", "txt", False, ("txt", 1, True, ["1;2"])),
        ("\n1;2\n", "csv", False, ("csv", 1, True, [""])),  # a blank line counts
        ("1;2\n\n\n", "csv", False, ("csv", 3, False, [])),
        ("", "csv", False, ("csv", 0, False, [])),
        ("", "csv", True, ("csv", 0, True, [])),  # never negative
        ("a;b\r1;2\r3;4", "csv", False, ("csv", 2, True, ["a", "b"])),
        ("\ufeff1;2\n3;4\n", "csv", False, ("csv", 2, False, [])),
        ("\ufeffid;x\n1;2\n", "csv", False, ("csv", 1, True, ["id", "x"])),
    ],
)
def test_separated_text(text, content, ftype, force, expected):
    assert pw.inspectFile(text(content), ftype, "", force) == expected


def test_force_titles_object_is_kept(text):
    path = text("1;2\n3;4\n")
    assert pw.inspectFile(path, "csv", forceTitles=0) == ("csv", 2, 0, [])
    r = pw.inspectFile(path, "csv", forceTitles="yes")
    assert r == ("csv", 1, "yes", ["1", "2"])


def test_truth_of_force_titles_errors_reach_the_caller(text):
    class NoTruth:
        def __bool__(self):
            raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        pw.inspectFile(text("1;2\n"), "csv", "", NoTruth())


def test_type_detected_when_not_given(text, monkeypatch):
    path = text("a;b\n1;2\n")
    assert pw.inspectFile(path) == ("csv", 1, True, ["a", "b"])
    monkeypatch.setattr(pw, "getfiletype", lambda f: "txt")
    assert pw.inspectFile(path) == ("txt", 1, True, ["a;b"])
    assert pw.inspectFile(path, None) == ("txt", 1, True, ["a;b"])


def test_unknown_type_prints_one_line(capsys, tmp_path):
    assert pw.inspectFile("some file.bin", "unknown") == ("unknown", 0, False, [])
    assert pw.inspectFile(b"b.bin", "unknown", "", True) == ("unknown", 0, True, [])
    assert capsys.readouterr().out == "debug file some file.bin -> typeunknown\ndebug file b'b.bin' -> typeunknown\n"
    # Other verdicts are quiet and read nothing.
    for ftype in ("ods", "unknown spreadsheet", "unknown application", 42):
        assert pw.inspectFile(str(tmp_path / "missing"), ftype) == (ftype, 0, False, [])
    assert capsys.readouterr().out == ""


def test_binary_file_named_csv(text, capsys):
    path = text(b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + bytes(range(256)) * 8, "picture.csv")
    ftype = pw.getfiletype(path)
    assert ftype not in ("csv", "txt")
    assert pw.inspectFile(path) == (ftype, 0, False, [])
    with pytest.raises(UnicodeDecodeError):
        pw.inspectFile(path, "csv")


def test_print_is_looked_up_at_call_time(monkeypatch):
    lines = []
    monkeypatch.setattr(pw, "print", lines.append, raising=False)
    pw.inspectFile("f", "unknown")
    assert lines == ["debug file f -> typeunknown"]


def test_simple_range_type_decides_what_is_text(text, monkeypatch):
    path = text("a;b\n1;2\n")
    monkeypatch.setattr(pw, "simpleRangeType", ["csv", "dat"])
    assert pw.inspectFile(path, "dat") == ("dat", 1, True, ["a", "b"])
    assert pw.inspectFile(path, "txt") == ("txt", 0, False, [])


@pytest.mark.parametrize(
    "ftype, expected",
    [("csv", []), ("txt", []), ("ods", None), ("unknown", None), ("unknown spreadsheet", None)],
)
def test_data_file_ranges_without_reading(ftype, expected):
    assert pw.getDataFileRanges("/no/such/file", ftype) == expected


def test_data_file_ranges_of_workbooks(monkeypatch):
    calls = []
    monkeypatch.setattr(pw, "getranges", lambda f, t: calls.append((f, t)) or ["R1"])
    assert pw.getDataFileRanges("book", "xlsx") == ["R1"]
    monkeypatch.setattr(pw, "getfiletype", lambda f: "xls")
    assert pw.getDataFileRanges("book") == ["R1"]
    assert calls == [("book", "xlsx"), ("book", "xls")]
    a = pw.getDataFileRanges("x", "csv")
    assert a == [] and a is not pw.getDataFileRanges("x", "csv")


@pytest.fixture
def workbook(monkeypatch):
    """Stub spreadsheet helpers recording their calls."""
    box = types.SimpleNamespace(ranges=["R1", "R2"], calls=[])

    def getranges(filename, ftype):
        box.calls.append(("getranges", filename, ftype))
        return box.ranges

    def analyseRangeData(*args):
        box.calls.append(("analyse",) + args)
        return ["range?", 10, True, ["t"]]

    monkeypatch.setattr(pw, "getranges", getranges)
    monkeypatch.setattr(pw, "analyseRangeData", analyseRangeData)
    return box


def test_workbook_ranges(workbook):
    assert pw.inspectFile("book", "xlsx") == ("xlsx", ("R1", 10, True, ["t"]), ("R2", 10, True, ["t"]))
    assert workbook.calls == [
        ("getranges", "book", "xlsx"),
        ("analyse", "book", "xlsx", "R1"),
        ("analyse", "book", "xlsx", "R2"),
    ]
    workbook.ranges = []
    assert pw.inspectFile("book", "xls") == ("xls",)


def test_workbook_given_range_is_analysed_alone(monkeypatch):
    calls, result, where = [], {"any": "thing"}, object()
    monkeypatch.setattr(pw, "analyseRangeData", lambda *a: calls.append(a) or result)
    assert pw.inspectFile("book", "xlsx", where) is result
    assert calls == [("book", "xlsx", where)]


def test_workbook_each_range_goes_through_the_module_inspect_file(workbook, monkeypatch):
    seen = []
    original = pw.inspectFile

    def spy(*args):
        seen.append(args)
        return original(*args)

    monkeypatch.setattr(pw, "inspectFile", spy)
    original("book", "xlsx", "", 1)
    assert seen == [("book", "xlsx", "R1", 1), ("book", "xlsx", "R2", 1)]


def test_workbook_false_range_is_analysed_directly(workbook):
    workbook.ranges = ["", None, "R3"]
    r = pw.inspectFile("book", "xlsx")
    assert r == ("xlsx", ("", 10, True, ["t"]), (None, 10, True, ["t"]), ("R3", 10, True, ["t"]))
    assert [c for c in workbook.calls if c[0] == "getranges"] == [("getranges", "book", "xlsx")]


def test_workbook_bad_helper_results(workbook):
    workbook.ranges = 5
    with pytest.raises(TypeError):
        pw.inspectFile("book", "xlsx")
    workbook.ranges = ["R"]
    pw.analyseRangeData = lambda *a: ()
    with pytest.raises(IndexError):
        pw.inspectFile("book", "xlsx")
    pw.analyseRangeData = lambda *a: 7
    with pytest.raises(TypeError):
        pw.inspectFile("book", "xlsx")

    def fail(*a):
        raise LookupError("helper")

    pw.analyseRangeData = fail
    with pytest.raises(LookupError, match="helper"):
        pw.inspectFile("book", "xlsx")


def test_missing_module_name_is_a_name_error(monkeypatch):
    monkeypatch.delattr(pw, "getranges")
    with pytest.raises(NameError, match="name 'getranges' is not defined") as info:
        pw.getDataFileRanges("book", "xls")
    if sys.version_info >= (3, 10):
        assert info.value.name == "getranges"


def test_builtins_are_those_of_the_interpreter(monkeypatch, capsys):
    # As for a function of an imported Python module: the interpreter's
    # builtins, as they are at call time, whatever builtins the caller runs under.
    lines = []
    monkeypatch.setattr(builtins, "print", lines.append)
    exec("pw.inspectFile('f', 'unknown')", {"pw": pw, "__builtins__": {"print": None}})
    assert lines == ["debug file f -> typeunknown"]
    monkeypatch.delattr(builtins, "print")
    with pytest.raises(NameError) as info:
        pw.inspectFile("f", "unknown")
    assert "'print'" in str(info.value)


@pytest.mark.parametrize("name", SAMPLES)
def test_sample_files(name, capsys):
    assert named_outcome(pw.inspectFile, str(DATA / name)) == SAMPLES[name][1]
    unknown = SAMPLES[name][0] == "unknown"
    assert capsys.readouterr().out == ("debug file {0} -> typeunknown\n".format(DATA / name) if unknown else "")


def test_sample_workbook_ranges():
    book = str(DATA / "book.xlsx")
    assert pw.getDataFileRanges(book) == ["Prices!A1:C4", "'Hidden numbers'!B2:C4"]
    assert pw.inspectFile(book, "xlsx", "Prices!B2:C4") == ("Prices!B2:C4", 3, False, [])
    assert pw.inspectFile(str(DATA / "book.xls"), "", "Prices!A1:A4", True) == ("Prices!A1:A4", 3, True, ["item"])
    assert pw.getDataFileRanges(str(DATA / "book.ods")) is None


@needs_corpus
def test_real_workbooks():
    r = pw.inspectFile(str(CORPUS / "spreadsheet/xls/xlwt_three_sheets.xls"))
    assert r[0] == "xls"
    assert [x[0] for x in r[1:]] == ["'Sheet 1'!A1:C3", "'Sheet 2'!A1:C3", "'Sheet 3'!A1:C3"]
    assert r[1][1:3] == (3, False)
    r = pw.inspectFile(str(CORPUS / "spreadsheet/xlsx/excel_win_any_sheets.xlsx"))
    assert r == ("xlsx", ("Visible!A1:B5", 5, False, []))
    r = pw.inspectFile(str(CORPUS / "spreadsheet/xlsx/excel2010_large_3_sheets.xlsx"), "xlsx", "criteria!A3:E12")
    assert r[:3] == ("criteria!A3:E12", 9, True)
    assert pw.getDataFileRanges(str(CORPUS / "spreadsheet/ods/openoffice.ods")) is None
    assert pw.inspectFile(str(CORPUS / "spreadsheet/ods/openoffice.ods")) == ("unknown spreadsheet", 0, False, [])


# --- calling forms ------------------------------------------------------------


# Python functions with the same signatures, for the interpreter's own messages.
MODELS = {}
exec(
    "def getfiletype(filename): pass\n"
    "def getDataFileRanges(filename, ftype=''): pass\n"
    "def inspectFile(filename, ftype='', range='', forceTitles=False): pass\n",
    MODELS,
)


BAD_CALLS = [
    ((), {}),
    ((1, 2), {}),
    ((1, 2, 3, 4, 5), {}),
    ((1, 2, 3, 4, 5), {"filename": 1}),
    ((1,), {"filename": 2}),
    ((), {"nope": 1}),
    ((1,), {"nope": 1}),
    ((), {"ftype": "csv"}),
    ((1,), {"ftype": "csv", "filename": 1, "x": 2}),
]


@pytest.mark.parametrize("args, kwargs", BAD_CALLS)
@pytest.mark.parametrize("name", ["getfiletype", "getDataFileRanges", "inspectFile"])
def test_argument_errors_read_as_for_a_python_function(name, args, kwargs):
    model = MODELS[name]
    try:
        model(*args, **kwargs)
        expected = None
    except TypeError as e:
        expected = str(e)
    if expected is None:
        return
    with pytest.raises(TypeError) as info:
        getattr(pw, name)(*args, **kwargs)
    assert str(info.value) == expected


def test_keywords_matched_by_value(text):
    path = text("a;b\n1;2\n")
    key = "".join(["force", "Titles"])  # not the interned string
    assert pw.inspectFile(filename=path, **{"ftype": "csv", key: True}) == ("csv", 1, True, ["a", "b"])
    assert pw.getDataFileRanges(ftype="txt", filename=path) == []


def test_signatures_and_docs():
    import inspect

    assert str(inspect.signature(pw.getfiletype)) == "(filename)"
    assert str(inspect.signature(pw.getDataFileRanges)) == "(filename, ftype='')"
    assert str(inspect.signature(pw.inspectFile)) == "(filename, ftype='', range='', forceTitles=False)"
    for f in (pw.getfiletype, pw.getDataFileRanges, pw.inspectFile):
        assert len(f.__doc__) > 80
