"""Data ranges of spreadsheet workbooks (xls, xlsx, ods).

A range is text naming a worksheet and a block of cells, such as
``'Sheet1!A1:D20'`` or ``"'Monthly sales'!B3:F40"`` (a sheet name that is not
a plain word is quoted, with a quote inside it doubled).  ``getranges`` gives
one range per worksheet holding data, its used block; ``analyseRangeData``
describes the contents of one range the way the data reader describes a
separated-text file: row count, whether the first row holds titles, and the
titles.
"""

from __future__ import annotations

import builtins
import os
import re

from ravelkit.excelutils import multiRangesType

__all__ = ["getranges", "analyseRangeData", "formatRange", "parseRange"]

_PLAIN_SHEET = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*\Z")
_BLOCK = re.compile(
    r"\$?([A-Za-z]{1,3})\$?([1-9][0-9]{0,6})(?::\$?([A-Za-z]{1,3})\$?([1-9][0-9]{0,6}))?\Z"
)


def _column_name(index: int) -> str:
    name = ""
    index += 1
    while index:
        index, rem = divmod(index - 1, 26)
        name = chr(ord("A") + rem) + name
    return name


def _column_index(name: str) -> int:
    index = 0
    for ch in name.upper():
        index = index * 26 + ord(ch) - ord("A") + 1
    return index - 1


def formatRange(sheet: str, first: tuple, last: tuple) -> str:
    """Range text for a sheet and a block given by 0-based (row, column) corners."""
    if not _PLAIN_SHEET.match(sheet) or _BLOCK.match(sheet):
        sheet = "'" + sheet.replace("'", "''") + "'"
    return "{0}!{1}{2}:{3}{4}".format(
        sheet, _column_name(first[1]), first[0] + 1, _column_name(last[1]), last[0] + 1
    )


def parseRange(range: str) -> tuple:
    """Split range text into (sheet, (row, col), (row, col)), 0-based and ordered.

    Raises ValueError for text that is not a range.
    """
    if not isinstance(range, str):
        raise ValueError("a range is text such as 'Sheet1!A1:D20', not {0!r}".format(range))
    if range.startswith("'"):
        i = 1
        name = []
        while True:
            j = range.find("'", i)
            if j < 0:
                raise ValueError("unbalanced quote in range {0!r}".format(range))
            name.append(range[i:j])
            if range.startswith("''", j):
                name.append("'")
                i = j + 2
                continue
            break
        sheet = "".join(name)
        rest = range[j + 1:]
        if not rest.startswith("!"):
            raise ValueError("malformed range {0!r}: expected '!' after the sheet name".format(range))
        block = rest[1:]
    else:
        sheet, bang, block = range.rpartition("!")
        if not bang:
            raise ValueError("malformed range {0!r}: expected 'Sheet!A1:B2'".format(range))
    if not sheet:
        raise ValueError("malformed range {0!r}: no sheet name".format(range))
    m = _BLOCK.match(block)
    if not m:
        raise ValueError("malformed range {0!r}: bad cell block {1!r}".format(range, block))
    c1, r1, c2, r2 = m.groups()
    if c2 is None:
        c2, r2 = c1, r1
    rows = sorted((int(r1) - 1, int(r2) - 1))
    cols = sorted((_column_index(c1), _column_index(c2)))
    return sheet, (rows[0], cols[0]), (rows[1], cols[1])


def _calamine():
    # Imported when first used: the workbook reader refuses interpreters with
    # their own lock, and the inspection module that imports this one must
    # still import there (its workbook calls then fail with the reader's error).
    import python_calamine

    return python_calamine


def _open(filename, ftype):
    if ftype not in multiRangesType:
        raise ValueError("not a workbook type: {0!r}".format(ftype))
    return _calamine().CalamineWorkbook.from_path(os.fspath(filename))


def getranges(filename, ftype):
    """List the data ranges of a workbook: one per worksheet holding data.

    Hidden worksheets count; chart sheets and empty worksheets do not.  Each
    range covers the worksheet's used block of cells.
    """
    wb = _open(filename, ftype)
    try:
        ranges = []
        for meta in wb.sheets_metadata:
            if meta.typ != _calamine().SheetTypeEnum.WorkSheet:
                continue
            sheet = wb.get_sheet_by_name(meta.name)
            if sheet.start is None or sheet.end is None:
                continue
            ranges.append(formatRange(meta.name, sheet.start, sheet.end))
        return ranges
    finally:
        wb.close()


def _is_number(cell) -> bool:
    if isinstance(cell, bool):
        return False
    if isinstance(cell, (int, float)):
        return True
    if isinstance(cell, str):
        try:
            float(cell.strip())
        except ValueError:
            return False
        return True
    return False


def _cell_text(cell) -> str:
    if isinstance(cell, str):
        return cell.strip()
    if isinstance(cell, bool):
        return "TRUE" if cell else "FALSE"
    if isinstance(cell, float) and cell.is_integer():
        return str(int(cell))
    # Imported here, not with the module: the reader imports this module,
    # and an isolated sub-interpreter can abort on importing datetime again
    # after another one that imported it was destroyed (3.12).
    import datetime

    if isinstance(cell, (datetime.date, datetime.time)):
        return cell.isoformat()
    return str(cell)


def analyseRangeData(filename, ftype, range):
    """Describe one range: (range, row count, titles in first row, titles).

    The first row holds titles when one of its cells is not a number: a number
    cell is one, a text cell is one when float() accepts it stripped, an empty
    or any other cell is not.  The row count leaves the title row out.
    """
    sheet_name, (r1, c1), (r2, c2) = parseRange(range)
    wb = _open(filename, ftype)
    try:
        if sheet_name not in wb.sheet_names:
            raise ValueError("no worksheet named {0!r} in {1!r}".format(sheet_name, os.fspath(filename)))
        sheet = wb.get_sheet_by_name(sheet_name)
        first = [""] * (c2 - c1 + 1)
        if sheet.start is not None and r1 >= sheet.start[0]:
            rows = sheet.to_python(nrows=r1 - sheet.start[0] + 1)
            if len(rows) > r1 - sheet.start[0]:
                row = rows[r1 - sheet.start[0]]
                for c in builtins.range(c1, c2 + 1):
                    k = c - sheet.start[1]
                    if 0 <= k < len(row):
                        first[c - c1] = row[k]
    finally:
        wb.close()
    nrows = r2 - r1 + 1
    titleFirst = not all(_is_number(cell) for cell in first)
    titles = [_cell_text(cell) for cell in first] if titleFirst else []
    return (range, nrows - 1 if titleFirst else nrows, titleFirst, titles)

