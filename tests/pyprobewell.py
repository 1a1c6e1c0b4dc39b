"""Plain-Python transcription of the inspection module: the tests' oracle.

Written the way the native module behaves, step for step, with every name
looked up at call time in this module's namespace (so that a test may
replace ``magic``, ``open``, ``getranges`` and the rest on both modules
alike) and every truth test, comparison and call made where the native
module makes it.  Separated text is always read line by line through
``open``; the native module reads it in blocks when it can, with the same
results.
"""

import os

try:
    import magic
    KOmagic = False
except Exception:
    KOmagic = True

from vindra.datareader.excelsource import getranges, analyseRangeData
from ravelkit.excelutils import simpleRangeType, multiRangesType


def getfiletype(filename):
    result = "unknown"
    if KOmagic:
        try:
            stem, ext = os.path.splitext(filename)
            result = ext[1:]
        except Exception:
            pass
        return result
    mime = magic.from_file(filename, True)
    lst = mime.split("/")
    # Plain text, and text that libmagic calls csv: the first two lines decide.
    if mime == "text/plain" or mime == "text/csv":
        f = open(filename, "r")
        try:
            l1 = f.readline()
            l2 = f.readline()
        finally:
            f.close()
        if _same_fields(l1, l2, ";"):
            return "csv"
        if _same_fields(l1, l2, "\t"):
            return "txt"
    if not lst[0] == "application":
        return "unknown"
    try:
        sub = lst[1]
    except IndexError:
        return "unknown"          # "application" alone
    ltx = sub.split(".")
    if not ltx[0] == "vnd":
        return "unknown application"
    try:
        vendor = ltx[1]
    except IndexError:
        return "unknown spreadsheet"   # a bare "vnd"
    if vendor == "ms-excel":
        return "xls"
    if vendor == "openxmlformats-officedocument":
        return "xlsx"
    return "unknown spreadsheet"


def _same_fields(l1, l2, sep):
    s1 = l1.split(sep)
    s2 = l2.split(sep)
    n1 = len(s1)
    n2 = len(s2)
    return n1 > 1 and n1 == n2


def getDataFileRanges(filename, ftype=''):
    if not ftype:
        ftype = getfiletype(filename)
    if ftype == "csv" or ftype == "txt":
        return []
    if ftype == "xls" or ftype == "xlsx":
        return getranges(filename, ftype)
    return None


def inspectFile(filename, ftype='', range='', forceTitles=False):
    titles = []
    if not ftype:
        ftype = getfiletype(filename)
    if ftype == "unknown":
        print("debug file {0} -> type{1}".format(filename, ftype))
    titleFirst = forceTitles
    if ftype in simpleRangeType:
        return _inspect_text(open, filename, ftype, titleFirst, titles)
    if ftype == "xls" or ftype == "xlsx":
        if range:
            return analyseRangeData(filename, ftype, range)
        ranges = getDataFileRanges(filename, ftype)
        res = [ftype]
        for arange in ranges:
            if arange:
                one = inspectFile(filename, ftype, arange, titleFirst)
            else:
                # A false range would list the ranges again: analyse it as it is.
                one = analyseRangeData(filename, ftype, arange)
            items = list(one)
            items[0] = arange
            res.append(tuple(items))
        return tuple(res)
    # Any other type: the caller's forceTitles as given, never truth-tested.
    return (ftype, 0, forceTitles, titles)


def _inspect_text(opener, filename, ftype, titleFirst, titles):
    sep = "\t" if ftype == "txt" else ";"
    linenb = 0
    f = opener(filename, "r")
    try:
        first_read = True
        for line in f:
            if first_read:
                first_read = False
                # A byte-order mark opening the file is not text.
                if isinstance(line, str) and line[:1] == "\ufeff":
                    line = line[1:]
            if not line:
                continue
            if linenb == 0:
                row = [x.strip() for x in line.split(sep)]
                if not titleFirst:
                    for x in row:
                        try:
                            float(x)
                        except Exception:
                            titleFirst = True
                if titleFirst:
                    titles = row
            linenb += 1
    finally:
        f.close()
    # A title line is not a data line; an empty file keeps its count of 0.
    if titleFirst and linenb > 0:
        linenb -= 1
    return (ftype, linenb, titleFirst, titles)
