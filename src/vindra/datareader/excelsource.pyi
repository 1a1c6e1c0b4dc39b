"""Data ranges of spreadsheet workbooks (xls, xlsx, ods)."""

import os

from typing_extensions import TypeAlias

__all__ = ["getranges", "analyseRangeData", "formatRange", "parseRange"]

# Exists for type checkers only: import it under `if typing.TYPE_CHECKING:`.
#: (range, row count without the title row, first row holds titles, titles).
RangeAnalysis: TypeAlias = tuple[str, int, bool, list[str]]

_Path: TypeAlias = str | os.PathLike[str]

def formatRange(sheet: str, first: tuple[int, int], last: tuple[int, int]) -> str:
    """Range text for a sheet and a block given by 0-based (row, column) corners."""

def parseRange(range: str) -> tuple[str, tuple[int, int], tuple[int, int]]:
    """Split range text into (sheet, (row, col), (row, col)), 0-based and ordered."""

def getranges(filename: _Path, ftype: str) -> list[str]:
    """List the data ranges of a workbook: one per worksheet holding data."""

def analyseRangeData(filename: _Path, ftype: str, range: str) -> RangeAnalysis:
    """Describe one range: (range, row count, titles in first row, titles)."""
