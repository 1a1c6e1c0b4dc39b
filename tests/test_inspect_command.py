"""The inspection command, vindra-inspect, on the sample files of tests/data."""

import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest

from probewell_helpers import DATA, run_python

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")
from tarsel.vindra.datareader import inspectcli  # noqa: E402


@pytest.fixture
def run(capsys, monkeypatch):
    """main() on arguments, from within tests/data; returns (status, stdout, stderr)."""
    monkeypatch.chdir(DATA)

    def _run(*args):
        status = inspectcli.main(list(args))
        out, err = capsys.readouterr()
        return status, out, err

    return _run


def test_table(run):
    status, out, err = run("semicolon_titles.csv", "book.xlsx", "tab_numbers.txt", "comma.csv", "book.ods",
                           "encrypted.xlsx", "bom_titles.csv")
    assert status == 0
    assert out == textwrap.dedent("""\
        FILE                  TYPE                 RANGE                   LINES  TITLE LINE  TITLES
        semicolon_titles.csv  csv                                              3  yes         city, country, population, area_km2
        book.xlsx             xlsx                 Prices!A1:C4                3  yes         item, price, stock
        book.xlsx             xlsx                 'Hidden numbers'!B2:C4      3  no
        tab_numbers.txt       txt                                              5  no
        comma.csv             unknown                                          -  -           (comma-separated text)
        book.ods              unknown spreadsheet                              -  -           (not a workbook the reader takes: application/vnd.oasis.opendocument.spreadsheet)
        encrypted.xlsx        unknown application                              -  -           (encrypted: application/encrypted)
        bom_titles.csv        csv                                              2  yes         Straße, Größe, Preis €
        """)
    # the unknown verdict's line, on standard error
    assert err == "debug file comma.csv -> typeunknown\n"


def test_table_without_workbooks_has_no_range_column_and_quotes_odd_titles(run, tmp_path):
    odd = tmp_path / "odd.csv"
    odd.write_text("a, b;;\u00a0c ;x\n1;2;3;4\n", encoding="utf-8")
    status, out, _ = run("tab_titles.tsv", str(odd))
    assert status == 0
    assert out.splitlines() == [
        "FILE{0}  TYPE  LINES  TITLE LINE  TITLES".format(" " * (len(str(odd)) - 4)),
        "tab_titles.tsv{0}  txt       2  yes         name, age, score".format(" " * (len(str(odd)) - 14)),
        '{0}  csv       1  yes         "a, b", "", c, x'.format(odd),
    ]


def test_workbook_without_data(run, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    path = str(tmp_path / "blank.xlsx")
    openpyxl.Workbook().save(path)
    status, out, _ = run(path)
    assert status == 0 and out.splitlines()[1].split() == [path, "xlsx", "(no", "data)", "-", "-"]
    assert json.loads(run("--json", path)[1])["files"] == [{"file": path, "type": "xlsx", "ranges": []}]


def test_titles_cut_to_a_terminal_width(monkeypatch):
    monkeypatch.chdir(DATA)
    items = [inspectcli.inspect(inspectcli.Inspected(name)) for name in ("semicolon_titles.csv", "bom_titles.csv")]
    lines = inspectcli.table_lines(items, width=60)
    assert [len(line) for line in lines] == [53, 60, 60]
    assert lines[1].endswith("  yes         city, countr\u2026") and lines[2].endswith("  yes         Straße, Größ\u2026")
    assert inspectcli.table_lines(items, width=500) == inspectcli.table_lines(items)


FAILURES = [
    ("latin1.csv", "undecodable text: byte 0xe9 at byte offset 7 is not valid utf-8 (invalid continuation byte)"),
    # found to be "csv" from its first lines; the reading fails further down
    ("latin1_after_8k.csv",
     "undecodable text: byte 0xe9 at byte offset 9197 is not valid utf-8 (invalid continuation byte)"),
    ("encrypted.xls", "encrypted workbook: the reader cannot open a password-protected xls file"),
    ("damaged.xls", "the workbook reader rejects it: CalamineError: End of stream 'record type and length'"),
    ("missing.csv", "cannot read the file: No such file or directory"),
]


def test_each_failing_file_gives_one_line_and_the_others_go_on(run):
    names = [name for name, _ in FAILURES]
    status, out, err = run("tab_numbers.txt", *names, "book.xls")
    assert status == 1
    assert err.splitlines() == ["vindra-inspect: {0}: {1}".format(name, reason) for name, reason in FAILURES]
    assert [line.split()[0] for line in out.splitlines()] == ["FILE", "tab_numbers.txt", "book.xls", "book.xls"]


def test_json(run):
    status, out, err = run("--json", "book.xls", "tab_titles.tsv", "empty.csv", "latin1_after_8k.csv")
    assert status == 1
    assert json.loads(out) == {
        "files": [
            {"file": "book.xls", "type": "xls", "ranges": [
                {"range": "Prices!A1:C4", "lines": 3, "title_line": True, "titles": ["item", "price", "stock"]},
                {"range": "Numbers!B3:C5", "lines": 3, "title_line": False, "titles": []},
            ]},
            {"file": "tab_titles.tsv", "type": "txt", "lines": 2, "title_line": True,
             "titles": ["name", "age", "score"]},
            {"file": "empty.csv", "type": "unknown", "lines": None, "title_line": None, "titles": [],
             "reason": "empty file"},
        ],
        "failures": [
            {"file": "latin1_after_8k.csv", "error": "UnicodeDecodeError", "offset": 9197,
             "reason": "undecodable text: byte 0xe9 at byte offset 9197 is not valid utf-8 "
                       "(invalid continuation byte)"},
        ],
        "skipped": [],
    }
    assert err.splitlines() == ["debug file empty.csv -> typeunknown", "vindra-inspect: latin1_after_8k.csv: "
                                "undecodable text: byte 0xe9 at byte offset 9197 is not valid utf-8 "
                                "(invalid continuation byte)"]


def test_folders_are_searched_and_threads_change_nothing(run, tmp_path):
    tree = tmp_path / "tree"
    shutil.copytree(DATA, tree / "a" / "b")
    (tree / "top.csv").write_bytes(b"x;y\n1;2\n")
    (tree / ".hidden.csv").write_bytes(b"x;y\n1;2\n")
    (tree / ".git").mkdir()
    (tree / ".git" / "inside.csv").write_bytes(b"x;y\n1;2\n")
    one = run(str(tree))
    assert one == run("--jobs", "4", str(tree)) == run("-j", "0", str(tree))
    status, out, err = one
    assert status == 1
    files = [line.split()[0] for line in out.splitlines()[1:]]
    assert files[0] == str(tree / "top.csv")  # a folder's own files before its subfolders
    assert not any("hidden" in f or ".git" in f for f in files)
    inspected = sorted(set(files) | {line.split(": ")[1] for line in err.splitlines() if line.startswith("vindra")})
    assert inspected == sorted(str(tree / "a" / "b" / name) for name in os.listdir(DATA)) + [str(tree / "top.csv")]


def test_debug_lines_go_through_the_module_print_and_it_is_restored(run, monkeypatch):
    assert "print" not in vars(pw)
    names = list(vars(pw))
    run("comma.csv", "empty.csv")
    assert list(vars(pw)) == names
    status, out, err = run("--quiet", "comma.csv")
    assert (status, err) == (0, "")
    assert out.splitlines()[1] == "comma.csv  unknown      -  -           (comma-separated text)"

    seen = []
    monkeypatch.setattr(pw, "print", seen.append, raising=False)
    run("comma.csv")
    assert pw.print == seen.append and seen == []
    pw.inspectFile("comma.csv")
    assert seen == ["debug file comma.csv -> typeunknown"]


class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("count, args, shown", [(25, (), True), (25, ("--no-progress",), False), (5, (), False)])
def test_progress_bar_on_a_terminal_with_many_files(run, tmp_path, monkeypatch, count, args, shown):
    for k in range(count):
        (tmp_path / "f{0:02d}.csv".format(k)).write_bytes(b"a;b\n1;2\n")
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    status, out, _ = run(*args, str(tmp_path))
    assert status == 0 and len(out.splitlines()) == count + 1
    assert ("/{0}".format(count) in terminal.getvalue()) is shown


def test_progress_bar_is_left_out_when_standard_error_is_not_a_terminal(run, tmp_path):
    for k in range(30):
        (tmp_path / "f{0:02d}.csv".format(k)).write_bytes(b"a;b\n1;2\n")
    assert run(str(tmp_path))[2] == ""


@pytest.mark.parametrize(
    "data, expected",
    [
        (b"", None),
        (b"abc\xc3\xa9", None),
        (b"ab\xe9cd", 2),
        (b"ab\xc3", 2),  # cut short at the end
        (b"x" * ((1 << 20) - 1) + "é".encode() + b"\xff", (1 << 20) + 1),  # a character across two reads
        (b"x" * ((1 << 20) - 1) + b"\xc3(", (1 << 20) - 1),
    ],
)
def test_first_undecodable_byte(tmp_path, data, expected):
    path = tmp_path / "t"
    path.write_bytes(data)
    assert inspectcli.first_undecodable_byte(str(path), "utf-8") == expected


def test_bad_command_lines(run):
    for args in ([], ["--jobs", "-1", "x"], ["--jobs", "two", "x"]):
        with pytest.raises(SystemExit) as info:
            run(*args)
        assert info.value.code == 2


def test_readme_example_is_what_the_command_prints(run):
    readme = (DATA.parent.parent / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"\n((?:    .*\n|\n)+)", readme)
    table = next(b for b in blocks if "$ cd tests/data && vindra-inspect ." in b)
    errors = next(b for b in blocks if "debug file ./comma.csv" in b)
    status, out, err = run(".")
    assert status == 1
    assert out == textwrap.dedent(table).strip("\n").split("\n", 1)[1] + "\n"
    assert err == textwrap.dedent(errors).strip("\n") + "\n"


def test_command_and_module_run(tmp_path):
    script = shutil.which("vindra-inspect", path=os.path.dirname(sys.executable))
    commands = [[sys.executable, "-m", "tarsel.vindra.datareader"]] + ([[script]] if script else [])
    for command in commands:
        proc = subprocess.run(command + ["--json", "semicolon_titles.csv", "comma.csv"], cwd=DATA,
                              capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        assert [f["type"] for f in json.loads(proc.stdout)["files"]] == ["csv", "unknown"]
        assert proc.stderr == "debug file comma.csv -> typeunknown\n"


@pytest.mark.parametrize("encoding", ["utf-8", "ascii"])
def test_names_and_titles_the_output_cannot_take(tmp_path, encoding):
    (tmp_path / os.fsdecode(b"caf\xe9.csv")).write_bytes("prix;r\u00e9gion\n1;2\n".encode("utf-8"))
    env = dict(os.environ, PYTHONIOENCODING=encoding)
    command = [sys.executable, "-m", "tarsel.vindra.datareader"]
    table = subprocess.run(command + ["."], cwd=tmp_path, capture_output=True, env=env, timeout=120)
    assert table.returncode == 0, table.stderr
    expected = "r\u00e9gion" if encoding == "utf-8" else "r\\xe9gion"
    assert table.stdout.decode(encoding).splitlines()[1].split() == ["./caf\\xe9.csv", "csv", "1", "yes",
                                                                      "prix,", expected]
    doc = subprocess.run(command + ["--json", "."], cwd=tmp_path, capture_output=True, env=env, timeout=120)
    assert doc.returncode == 0, doc.stderr
    assert json.loads(doc.stdout.decode(encoding))["files"] == [
        {"file": "./caf\\xe9.csv", "type": "csv", "lines": 1, "title_line": True,
         "titles": ["prix", "r\u00e9gion"]}]


def test_unreadable_file_and_folder():
    if os.geteuid() != 0:
        pytest.skip("needs root to drop to another user")
    top = tempfile.mkdtemp()
    try:
        os.chmod(top, 0o755)
        secret = os.path.join(top, "secret.csv")
        with open(secret, "w") as f:
            f.write("a;b\n1;2\n")
        os.chmod(secret, 0)
        closed = os.path.join(top, "closed")
        os.mkdir(closed, 0)
        proc = run_python(
            """
            import os, sys
            from tarsel.vindra.datareader import inspectcli
            os.setgid(65534); os.setuid(65534)
            sys.exit(inspectcli.main([{0!r}]))
            """.format(top),
            check=False,
        )
        if proc.returncode not in (0, 1):
            pytest.skip("cannot run as an unprivileged user here: " + proc.stderr[-300:])
        assert proc.returncode == 1
        assert sorted(proc.stderr.splitlines()) == [
            "vindra-inspect: {0}: cannot list the folder: Permission denied".format(closed),
            "vindra-inspect: {0}: cannot read the file: Permission denied".format(secret),
        ]
    finally:
        shutil.rmtree(top)


PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90wS\xde"

WHY_UNKNOWN = [
    (b"a,b,c\n1,2,3\n", "comma-separated text"),
    (b"a|b|c\n1|2|3\n", "pipe-separated text"),
    (b"a;b;c\n1;2\n", "the first two lines differ in field count: 3 and 2 on ';'"),
    (b"a\tb\n1\t2\t3\n", "the first two lines differ in field count: 2 and 3 on tab"),
    (b"a;b;c\n", "one line only: titles need a line under them"),
    (b"\na;b\n1;2\n", "the first line is blank"),
    (b"some words\nmore words\n", "text without ';' or tab between fields"),
    (b"", "empty file"),
    (PNG, "not a data file: image/png"),
    (b"<!DOCTYPE html>\n<html><body><p>a;b</p></body></html>\n", "not plain text: text/html"),
]


def test_why_a_type_is_unknown(run, tmp_path):
    for k, (data, _) in enumerate(WHY_UNKNOWN):
        (tmp_path / "f{0:02d}".format(k)).write_bytes(data)
    (tmp_path / "ok.csv").write_bytes(b"a;b\n1;2\n")
    status, out, err = run("--json", "-j", "2", str(tmp_path))
    assert status == 0
    files = json.loads(out)["files"]
    assert [f.get("reason") for f in files] == [why for _, why in WHY_UNKNOWN] + [None]
    assert {f["type"] for f in files[:-1]} <= {"unknown", "unknown application"}
    # the library's own line for each "unknown" verdict stays, and goes with --quiet
    assert err.count("-> typeunknown\n") == sum(f["type"] == "unknown" for f in files)
    assert run("--quiet", str(tmp_path))[2] == ""


def test_the_reason_does_not_ask_the_file_type_library_twice(run, monkeypatch):
    calls = []
    real = pw.magic.from_file
    monkeypatch.setattr(pw.magic, "from_file", lambda *a, **k: calls.append(a) or real(*a, **k))
    status, out, _ = run("comma.csv", "book.ods")
    assert [line.rsplit("  ", 1)[1] for line in out.splitlines()[1:]] == [
        "(comma-separated text)", "(not a workbook the reader takes: application/vnd.oasis.opendocument.spreadsheet)"]
    assert calls == [("comma.csv", True), ("book.ods", True)]
    assert not isinstance(vars(pw)["magic"], inspectcli.MimeKept)  # restored


def test_lines_count_physical_lines(run, tmp_path):
    # a quoted field over two lines: one record, two lines (the reader does not parse quotes)
    (tmp_path / "quoted.csv").write_bytes(b'id;note\n1;"two\nlines"\n2;x\n')
    assert run(str(tmp_path / "quoted.csv"))[1].splitlines()[1].split()[2] == "3"


def test_encoding(run, tmp_path):
    (tmp_path / "utf16.tsv").write_bytes("nom\tr\u00e9gion\n1\t2\n".encode("utf-16"))
    shutil.copy(DATA / "latin1.csv", tmp_path)
    shutil.copy(DATA / "semicolon_titles.csv", tmp_path)
    assert run(str(tmp_path))[0] == 1  # latin1.csv and utf16.tsv are not UTF-8
    runs = [run("--json", "--jobs", jobs, "--encoding", "latin-1", str(tmp_path)) for jobs in ("1", "3")]
    assert runs[0] == runs[1]
    files = json.loads(runs[0][1])["files"]
    assert [(f["type"], f["titles"]) for f in files[:2]] == [("csv", ["ville", "r\u00e9gion", "habitants"]),
                                                            ("csv", ["city", "country", "population", "area_km2"])]
    assert "open" not in vars(pw)  # bound for the run only
    status, out, _ = run("--json", "-e", "utf-16", str(tmp_path / "utf16.tsv"))
    assert json.loads(out)["files"][0]["titles"] == ["nom", "r\u00e9gion"]


@pytest.mark.parametrize("args, message", [
    (["--jobs", "x", "a"], "argument -j/--jobs: 'x' is not a whole number"),
    (["--jobs", "-1", "a"], "argument -j/--jobs: must be 0 (one per processor) or more"),
    (["--encoding", "klingon", "a"], "argument -e/--encoding: unknown encoding: 'klingon'"),
    (["--encoding", "base64", "a"], "argument -e/--encoding: 'base64' is not a text encoding"),
    ([], "the following arguments are required: PATH"),
])
def test_bad_arguments_get_a_message(run, capsys, args, message):
    with pytest.raises(SystemExit) as info:
        inspectcli.main(args)
    assert info.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == "vindra-inspect: error: " + message


@pytest.mark.parametrize("target", ["/dev/full", "closed", "read-only"])
def test_output_that_cannot_be_written_gets_a_message(target):
    command = [sys.executable, "-m", "tarsel.vindra.datareader", "semicolon_titles.csv"]
    if target == "/dev/full":
        if not os.path.exists("/dev/full"):
            pytest.skip("no /dev/full")
        with open("/dev/full", "w") as full:
            proc = subprocess.run(command, cwd=DATA, stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
        reason = "No space left on device"
    else:
        # standard output closed, or open for reading only
        redirect = "1>&-" if target == "closed" else "1</dev/null"
        proc = subprocess.run(["sh", "-c", '"$@" ' + redirect, "sh"] + command, cwd=DATA,
                              stderr=subprocess.PIPE, text=True, timeout=120)
        reason = "standard output is closed" if target == "closed" else "Bad file descriptor"
    assert proc.returncode == 1
    assert proc.stderr == "vindra-inspect: cannot write the output: {0}\n".format(reason)


def test_version(capsys):
    from tarsel import vindra

    with pytest.raises(SystemExit) as info:
        inspectcli.main(["--version"])
    assert info.value.code == 0
    assert capsys.readouterr().out == "vindra-inspect {0}\n".format(vindra.__version__)
