"""How vindra-inspect shows what it found: a table that fits the terminal
(on real pseudo-terminals), escaped names and titles, measured widths."""

import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import termios
import unicodedata

import pytest

from probewell_helpers import DATA

pytest.importorskip("tarsel.vindra.datareader.probewell")
from tarsel.vindra.datareader import inspectcli  # noqa: E402

COMMAND = [sys.executable, "-m", "tarsel.vindra.datareader"]


def columns(line):
    """Terminal columns of a line as shown."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
               for c in line)


def on_terminal(columns_wide, *args, cwd):
    """The command's standard output on a pseudo-terminal of that width
    (standard error apart); returns (status, lines)."""
    main, sub = os.openpty()
    fcntl.ioctl(sub, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns_wide, 0, 0))
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
    proc = subprocess.Popen(COMMAND + ["--quiet"] + list(args), cwd=cwd, stdout=sub, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, env=env)
    os.close(sub)
    chunks = []
    while True:
        try:
            chunk = os.read(main, 1 << 16)
        except OSError:  # EIO: the other end is closed
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(main)
    status = proc.wait(timeout=60)
    return status, b"".join(chunks).decode("utf-8").replace("\r\n", "\n").splitlines()


@pytest.fixture
def long_names(tmp_path):
    """The sample files under a long folder name, with a long title line."""
    folder = tmp_path / "a_folder_with_a_rather_long_name" / "and_another_one_inside_it"
    shutil.copytree(DATA, folder)
    (folder / "wide.csv").write_text("identifier;" + ";".join("column_%d" % k for k in range(40)) + "\n"
                                     + "1;" * 40 + "1\n", encoding="utf-8")
    return folder


def cells(line, heading):
    """The cells of a table line by column name, split where the headings start."""
    names = ["FILE", "TYPE", "RANGE", "LINES", "TITLE LINE", "TITLES"]
    starts = [heading.index(name) for name in names] + [None]
    return {name: line[starts[k]:starts[k + 1]].strip() for k, name in enumerate(names)}


@pytest.mark.parametrize("width", [80, 120])
def test_no_row_wraps_at_80_columns_and_wider(long_names, tmp_path, width):
    status, lines = on_terminal(width, str(long_names.relative_to(tmp_path)), cwd=tmp_path)
    assert status == 1  # the sample files that fail
    assert max(columns(line) for line in lines) <= width
    heading = lines[0]
    assert heading.split() == ["FILE", "TYPE", "RANGE", "LINES", "TITLE", "LINE", "TITLES"]
    rows = [cells(line, heading) for line in lines[1:]]
    # TYPE, LINES and TITLE LINE are never cut; FILE is cut in its middle, keeping both ends
    assert {r["TYPE"] for r in rows} == {"unknown application", "unknown spreadsheet", "unknown", "xlsx", "xls",
                                         "csv", "txt"}
    assert [r["LINES"] for r in rows if r["TYPE"] in ("csv", "txt")] == ["2", "4", "3", "5", "2", "1"]
    assert {r["TITLE LINE"] for r in rows} == {"yes", "no", "-"}
    assert all(r["FILE"].startswith("a_folder") and "\u2026" in r["FILE"] for r in rows)
    assert [r["FILE"][-8:] for r in rows].count("wide.csv") == 1
    assert [r["TITLES"] for r in rows if r["FILE"].endswith("wide.csv")] == ["identifie\u2026"]


def test_a_narrow_terminal_cuts_to_the_narrowest_widths(long_names):
    # Text files only: 60 columns hold FILE at 20, TYPE, LINES, TITLE LINE and 10 of TITLES.
    names = ["semicolon_titles.csv", "comma.csv", "tab_titles.tsv", "wide.csv"]
    status, lines = on_terminal(60, *names, cwd=long_names)
    assert status == 0
    assert [columns(line) for line in lines] == [56, 60, 60, 60, 60]
    assert lines[1] == "semicolon_titles.csv  csv          3  yes         city, cou\u2026"
    assert lines[2] == "comma.csv             unknown      -  -           (comma-se\u2026"
    # With workbooks and long types the fixed columns alone take most of 60:
    # every cut column is at its narrowest, and the rows wrap.
    status, lines = on_terminal(60, ".", cwd=long_names)
    file_column = lines[0].index("TYPE")
    assert file_column == 22 and lines[0].index("LINES") - lines[0].index("RANGE") == 7
    assert all(columns(line[lines[0].index("TITLES"):]) <= 10 for line in lines)


def test_output_to_a_pipe_is_never_cut(long_names):
    proc = subprocess.run(COMMAND + ["wide.csv"], cwd=long_names, capture_output=True, timeout=60,
                          env=dict(os.environ, COLUMNS="40"))
    assert proc.stdout.decode().splitlines()[1].endswith("column_38, column_39")


def test_a_first_line_of_megabytes_costs_the_table_its_width(tmp_path, monkeypatch):
    many = tmp_path / "many.csv"
    many.write_text(";".join("t%d" % k for k in range(400_000)) + "\n" + "1;" * 399_999 + "1\n")
    one = tmp_path / "one.csv"
    one.write_text("a;" + "x" * 3_000_000 + "\n1;2\n")
    items = [inspectcli.inspect(inspectcli.Inspected(str(p))) for p in (many, one)]
    pieces, longest = [], [0]
    real_piece, real_escaped = inspectcli._title_piece, inspectcli.escaped

    def counted_piece(*args):
        pieces.append(1)
        return real_piece(*args)

    def measured_escape(text):
        longest[0] = max(longest[0], len(text))
        return real_escaped(text)

    monkeypatch.setattr(inspectcli, "_title_piece", counted_piece)
    monkeypatch.setattr(inspectcli, "escaped", measured_escape)
    lines = inspectcli.table_lines(items, width=100)
    assert [columns(line) for line in lines[1:]] == [100, 100]
    assert len(pieces) < 200 and longest[0] < 1000
    # on a real terminal too
    status, lines = on_terminal(80, str(many), str(one), cwd=tmp_path)
    assert status == 0 and [columns(line) for line in lines[1:]] == [80, 80]


HOSTILE = "a\nb\x1b[31m\u202e.csv"


def test_names_and_titles_are_shown_escaped(tmp_path):
    (tmp_path / HOSTILE).write_bytes("x\x1b[31mRED;\u6570\u636e\n1;2\n".encode())
    (tmp_path / "\u6570\u636e.csv").write_bytes(b"p;q\n1;2\n")
    (tmp_path / "bad\tname.csv").write_bytes(b"just text\n")
    proc = subprocess.run(COMMAND + ["."], cwd=tmp_path, capture_output=True, timeout=60)
    out, err = proc.stdout.decode(), proc.stderr.decode()
    assert not any(c in out + err for c in "\x1b\u202e\t")
    lines = out.splitlines()
    assert [line.split("  ")[0] for line in lines[1:]] == [
        "./a\\nb\\x1b[31m\\u202e.csv", "./bad\\tname.csv", "./\u6570\u636e.csv"]
    assert [line.rsplit("  ", 1)[1] for line in lines[1:]] == [
        "x\\x1b[31mRED, \u6570\u636e", "(one line only: titles need a line under them)", "p, q"]
    # the columns line up on what is shown, a wide character taking two columns
    assert {columns(line[:line.index(" csv ") if " csv " in line else line.index(" unknown ")]) for line in lines[1:]} \
        == {columns(lines[0][:lines[0].index(" TYPE")])}
    assert err == "debug file ./bad\\tname.csv -> typeunknown\n"
    doc = json.loads(subprocess.run(COMMAND + ["--json", "."], cwd=tmp_path, capture_output=True,
                                    timeout=60).stdout)
    assert doc["files"][0]["file"] == "./" + HOSTILE and doc["files"][0]["titles"][0] == "x\x1b[31mRED"


@pytest.mark.parametrize("text, width, end, middle", [
    ("abcdefghij", 10, "abcdefghij", "abcdefghij"),
    ("abcdefghij", 7, "abcdef\u2026", "abc\u2026hij"),
    ("\u6570\u636e\u6570\u636e", 5, "\u6570\u636e\u2026", "\u6570\u2026\u636e"),  # never half a wide character
    ("abc", 0, "", ""),
])
def test_cuts(text, width, end, middle):
    assert inspectcli.cut_end(text, width) == end
    assert inspectcli.cut_middle(text, width) == middle
    assert inspectcli.width_of(end) <= width and inspectcli.width_of(middle) <= width


@pytest.mark.parametrize("titles", [
    ["a", "b c"], ["a", ""], [""], ["", "a"], [" a", "b"], ["a", "b\t"], ["a,b", "c"], ['a"', "b"],
    ["a\x1cb"], ["a\x1c"], ["x\x1b[31mRED", "\u6570"], [1, "b"], ["a\\b"],
])
def test_titles_shown_in_one_pass_as_one_at_a_time(titles):
    cell, shown = inspectcli.LastCell(titles=titles), inspectcli.Shown()
    assert cell.text(shown) == "".join(text for text, _ in cell.pieces(shown))
