"""Kinds of data file as the data reader groups them."""

from typing import Final, Literal

__all__ = ["simpleRangeType", "multiRangesType"]

#: Separated text: tab-separated ("txt") and semicolon-separated ("csv").
simpleRangeType: Final[tuple[Literal["txt"], Literal["csv"]]]

#: Workbooks, which hold one data range per worksheet.
multiRangesType: Final[tuple[Literal["xls"], Literal["xlsx"], Literal["ods"]]]
