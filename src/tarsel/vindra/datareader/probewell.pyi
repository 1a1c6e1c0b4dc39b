import os as os
from typing import Literal, overload

from typing_extensions import TypeAlias, Unpack

import magic as magic
from ravelkit.excelutils import multiRangesType as multiRangesType
from ravelkit.excelutils import simpleRangeType as simpleRangeType
from vindra.datareader.excelsource import RangeAnalysis
from vindra.datareader.excelsource import analyseRangeData as analyseRangeData
from vindra.datareader.excelsource import getranges as getranges

# The names below, from SeparatedType to Inspection, exist for type checkers
# only: import them under `if typing.TYPE_CHECKING:`.

#: Separated text: "csv" is semicolon-separated, "txt" tab-separated.
SeparatedType: TypeAlias = Literal["csv", "txt"]
#: Workbooks that are read range by range.
WorkbookType: TypeAlias = Literal["xls", "xlsx"]
#: The verdicts for any other file.
UnknownType: TypeAlias = Literal["unknown", "unknown application", "unknown spreadsheet"]
#: Every type that getfiletype gives when libmagic is there (KOmagic false).
FileType: TypeAlias = SeparatedType | WorkbookType | UnknownType

#: (type, line count, first line holds titles, titles) of separated text, and
#: of any other type that is not a workbook (with a line count of 0).
TextInspection: TypeAlias = tuple[str, int, bool, list[str]]
#: A workbook as a whole: its type, then one analysis per data range, each
#: led by the range itself.
WorkbookInspection: TypeAlias = tuple[str, Unpack[tuple[RangeAnalysis, ...]]]
#: Any result of inspectFile.
Inspection: TypeAlias = TextInspection | WorkbookInspection | RangeAnalysis

_Path: TypeAlias = str | os.PathLike[str]

#: True when the magic module could not be imported: getfiletype then gives
#: the file name's extension without its dot.
KOmagic: bool

def getfiletype(filename: _Path) -> FileType | str:
    """Name the kind of a data file: a FileType, or its extension when KOmagic."""

def getDataFileRanges(filename: _Path, ftype: str = '') -> list[str] | None:
    """The data ranges of a workbook; [] for separated text, None for other types."""

@overload
def inspectFile(filename: _Path, ftype: SeparatedType | UnknownType, range: str = '',
                forceTitles: bool = False) -> TextInspection: ...
# A workbook without a range gives every range's analysis, with one its analysis
# ('' is a str too, hence the overlap that the checker reports).
@overload
def inspectFile(  # type: ignore[overload-overlap]
    filename: _Path, ftype: WorkbookType, range: Literal[''] = '', forceTitles: bool = False
) -> WorkbookInspection: ...
@overload
def inspectFile(filename: _Path, ftype: WorkbookType, range: str,
                forceTitles: bool = False) -> RangeAnalysis: ...
@overload
def inspectFile(filename: _Path, ftype: str = '', range: str = '',
                forceTitles: bool = False) -> Inspection: ...
