"""Kinds of data file as the data reader groups them.

A data file is either separated text, read as one block of lines, or a
workbook, read range by range.  The kinds are the type strings that
``tarsel.vindra.datareader.probewell.getfiletype`` gives.
"""

#: Separated text: tab-separated ("txt") and semicolon-separated ("csv").
simpleRangeType = ("txt", "csv")

#: Workbooks, which hold one data range per worksheet.
multiRangesType = ("xls", "xlsx", "ods")

__all__ = ["simpleRangeType", "multiRangesType"]
