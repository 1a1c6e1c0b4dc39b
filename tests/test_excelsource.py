"""The spreadsheet helpers: ranges of workbooks and the analysis of one range."""

import datetime

import pytest

from probewell_helpers import CORPUS, DATA, needs_corpus

from ravelkit.excelutils import multiRangesType, simpleRangeType
from vindra.datareader.excelsource import analyseRangeData, formatRange, getranges, parseRange

# Pure Python: in CI, run on the oldest and the newest interpreter (conftest.py).
pytestmark = pytest.mark.build_independent

openpyxl = pytest.importorskip("openpyxl")


def test_type_groups():
    assert set(simpleRangeType) == {"csv", "txt"}
    assert {"xls", "xlsx"} <= set(multiRangesType)
    assert not set(simpleRangeType) & set(multiRangesType)


@pytest.fixture(scope="module")
def book_xlsx(tmp_path_factory):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "value", "when"])
    ws.append(["a", 1.5, datetime.date(2020, 1, 2)])
    ws.append(["b", 2, datetime.date(2021, 3, 4)])
    numbers = wb.create_sheet("Only numbers")
    numbers["C4"] = 1
    numbers["D4"] = " 2.5 "
    numbers["C5"] = 3
    numbers["D6"] = 4
    hidden = wb.create_sheet("it's hidden")
    hidden.sheet_state = "hidden"
    hidden["B2"] = "x"
    hidden["B3"] = 5
    wb.create_sheet("Empty")
    mixed = wb.create_sheet("Mixed")
    mixed.append([1, None, 3])
    mixed.append([4, 5, 6])
    typed = wb.create_sheet("Typed")
    typed.append([True, 1])
    typed.append([datetime.datetime(2020, 1, 1, 12, 0), 2])
    chart = wb.create_chartsheet("Chart")
    del chart
    path = tmp_path_factory.mktemp("books") / "book.xlsx"
    wb.save(path)
    return str(path)


def test_ranges_one_per_worksheet_with_data(book_xlsx):
    assert getranges(book_xlsx, "xlsx") == [
        "Data!A1:C3",
        "'Only numbers'!C4:D6",
        "'it''s hidden'!B2:B3",
        "Mixed!A1:C2",
        "Typed!A1:B2",
    ]


@pytest.mark.parametrize(
    "rng, expected",
    [
        ("Data!A1:C3", ("Data!A1:C3", 2, True, ["name", "value", "when"])),
        ("Data!B2:B3", ("Data!B2:B3", 2, False, [])),
        ("Data!B2:C3", ("Data!B2:C3", 1, True, ["1.5", "2020-01-02"])),  # a date is not a number
        ("'Only numbers'!C4:D6", ("'Only numbers'!C4:D6", 3, False, [])),  # " 2.5 " converts
        ("'Only numbers'!C5:D6", ("'Only numbers'!C5:D6", 1, True, ["3", ""])),  # empty cell
        ("'it''s hidden'!B2:B3", ("'it''s hidden'!B2:B3", 1, True, ["x"])),
        ("Mixed!A1:C2", ("Mixed!A1:C2", 1, True, ["1", "", "3"])),
        ("Mixed!A2:C2", ("Mixed!A2:C2", 1, False, [])),
        ("Mixed!C2:A1", ("Mixed!C2:A1", 1, True, ["1", "", "3"])),  # corners in any order
        ("Typed!A1:B1", ("Typed!A1:B1", 0, True, ["TRUE", "1"])),  # a boolean is not a number
        ("Typed!$B$1:$B$2", ("Typed!$B$1:$B$2", 2, False, [])),
        ("Data!Z100:Z101", ("Data!Z100:Z101", 1, True, [""])),  # outside the data: empty cells
        ("Empty!A1", ("Empty!A1", 0, True, [""])),
    ],
)
def test_analyse_range(book_xlsx, rng, expected):
    assert analyseRangeData(book_xlsx, "xlsx", rng) == expected


@pytest.mark.parametrize(
    "rng, message",
    [
        ("Nope!A1:B2", "no worksheet named 'Nope'"),
        ("Data", "malformed range"),
        ("Data!", "malformed range"),
        ("Data!A0:B2", "malformed range"),
        ("Data!1A:B2", "malformed range"),
        ("!A1:B2", "no sheet name"),
        ("'Data!A1:B2", "unbalanced quote"),
        ("'Data'A1:B2", "malformed range"),
        ("", "malformed range"),
        (None, "a range is text"),
    ],
)
def test_bad_ranges(book_xlsx, rng, message):
    with pytest.raises(ValueError, match=message):
        analyseRangeData(book_xlsx, "xlsx", rng)


def test_range_text_round_trip():
    for sheet in ("S", "Sheet 1", "it's", "A1", "2007-08", "Лист1", "a!b"):
        for first, last in (((0, 0), (0, 0)), ((4, 27), (1000, 701)), ((2, 25), (3, 26))):
            assert parseRange(formatRange(sheet, first, last)) == (sheet, first, last)
    assert formatRange("Data", (0, 0), (19, 3)) == "Data!A1:D20"


def test_not_a_workbook_type(book_xlsx):
    with pytest.raises(ValueError):
        getranges(book_xlsx, "csv")


def test_xls_written_by_xlwt(tmp_path):
    xlwt = pytest.importorskip("xlwt")
    wb = xlwt.Workbook()
    s1 = wb.add_sheet("First")
    for r, row in enumerate([["x", "y"], [1, 2], [3, 4]]):
        for c, v in enumerate(row):
            s1.write(r, c, v)
    wb.add_sheet("Blank")
    s3 = wb.add_sheet("Numbers")
    s3.write(2, 1, 7)
    s3.write(3, 1, "8")
    path = str(tmp_path / "b.xls")
    wb.save(path)
    ranges = getranges(path, "xls")
    assert ranges == ["First!A1:B3", "Numbers!B3:B4"]
    assert [analyseRangeData(path, "xls", r) for r in ranges] == [
        ("First!A1:B3", 2, True, ["x", "y"]),
        ("Numbers!B3:B4", 2, False, []),
    ]


def test_sample_workbooks(tmp_path):
    # Hidden worksheets count; empty worksheets and chart sheets do not.
    assert getranges(str(DATA / "book.xls"), "xls") == ["Prices!A1:C4", "Numbers!B3:C5"]
    assert getranges(str(DATA / "book.xlsx"), "xlsx") == ["Prices!A1:C4", "'Hidden numbers'!B2:C4"]
    assert getranges(str(DATA / "book.ods"), "ods") == ["Cities!A1:B3", "Numbers!B2:C3"]
    assert analyseRangeData(str(DATA / "book.ods"), "ods", "Cities!A1:B3") == (
        "Cities!A1:B3", 2, True, ["city", "population"])
    assert analyseRangeData(str(DATA / "book.ods"), "ods", "Numbers!B2:C3") == ("Numbers!B2:C3", 2, False, [])
    python_calamine = pytest.importorskip("python_calamine")
    with pytest.raises(python_calamine.PasswordError):
        getranges(str(DATA / "encrypted.xls"), "xls")
    with pytest.raises(python_calamine.CalamineError):
        getranges(str(DATA / "damaged.xls"), "xls")
    empty = tmp_path / "empty.xlsx"
    empty.write_bytes(b"")
    with pytest.raises(Exception):
        getranges(str(empty), "xlsx")


@needs_corpus
def test_corpus_workbooks():
    sheets = CORPUS / "spreadsheet"
    # visible, hidden and very hidden worksheets plus a chart sheet: only the
    # first holds data
    for name, ftype in (("xls/excel_win_any_sheets.xls", "xls"), ("xlsx/excel_win_any_sheets.xlsx", "xlsx"),
                        ("ods/excel_exported.ods", "ods")):
        assert getranges(str(sheets / name), ftype) == ["Visible!A1:B5"]
    assert getranges(str(sheets / "xlsx/1024_sheets.xlsx"), "xlsx") == []
    assert getranges(str(sheets / "xls/excel_mac_empty_sheets.xls"), "xls") == ["header_only!A1:B1"]
    ranges = getranges(str(sheets / "xlsx/excel_win_7_sheets_real.xlsx"), "xlsx")
    assert len(ranges) == 7
    for r in ranges:
        result = analyseRangeData(str(sheets / "xlsx/excel_win_7_sheets_real.xlsx"), "xlsx", r)
        assert result[0] == r and isinstance(result[1], int) and result[1] >= 0
    with pytest.raises(Exception):
        getranges(str(sheets / "xlsx/zero_bytes.xlsx"), "xlsx")
