"""Write the sample data files of tests/data/.

    python tests/make_sample_data.py [OUTDIR]

The files are committed, so that the tests and the README's examples work
from a fresh clone; this script is how they were made (it needs the test
extras, openpyxl and xlwt).  Its output is the same byte for byte on every
run: workbook timestamps are fixed and every zip entry carries one date.
"""

from __future__ import annotations

import datetime
import io
import re
import struct
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

#: the one date written into every workbook, as zip entry date and as metadata
FIXED_DATE = (2024, 1, 2, 3, 4, 6)
STAMP = "2024-01-02T03:04:06Z"

TEXT = {
    # semicolon table with a title line
    "semicolon_titles.csv": (
        b"city;country;population;area_km2\n"
        b"Paris;France;2102650;105.4\n"
        b"Lyon;France;522250;47.87\n"
        b"Marseille;France;873076;240.6\n"
    ),
    # semicolon numbers without titles, CRLF line ends
    "semicolon_numbers_crlf.csv": b"1;2.5;-3\r\n4;5.5;-6\r\n7;8.5;-9\r\n10;11.5;-12\r\n",
    # tab-separated with a title line
    "tab_titles.tsv": b"name\tage\tscore\nAda\t36\t9.5\nGrace\t85\t9.75\n",
    # tab-separated numbers without titles
    "tab_numbers.txt": b"0.5\t1\n1.5\t2\n2.5\t3\n3.5\t4\n4.5\t5\n",
    # UTF-8 with a byte order mark, titles with letters outside ASCII
    "bom_titles.csv": "\ufeffStraße;Größe;Preis €\nA;1;2,5\nB;3;4,5\n".encode("utf-8"),
    # Latin-1 text: the "é" of the first line is not UTF-8
    "latin1.csv": "ville;région;habitants\nNîmes;Occitanie;148104\n".encode("latin-1"),
    # Latin-1 text whose first undecodable byte comes after the first 8 KiB:
    # the type is found from the first two lines, the reading fails later
    "latin1_after_8k.csv": (
        b"id;name;value\n"
        + b"".join(b"%d;item%d;%d.25\n" % (i, i, i) for i in range(1, 501))
        + "501;caf\u00e9;1.5\n".encode("latin-1")
    ),
    # comma-separated: neither of the two separated forms
    "comma.csv": b"a,b,c\n1,2,3\n4,5,6\n",
    "empty.csv": b"",
}


def fixed_zip(data: bytes) -> bytes:
    """The zip archive `data` rewritten with the fixed date on every entry."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=FIXED_DATE)
            entry.compress_type = info.compress_type
            entry.external_attr = info.external_attr
            content = src.read(info.filename)
            if info.filename == "docProps/core.xml":
                # the writer stamps the time of saving as the modification time
                content = re.sub(rb"(<dcterms:modified[^>]*>)[^<]*", rb"\g<1>" + STAMP.encode(), content)
            dst.writestr(entry, content)
    return out.getvalue()


def book_xlsx() -> bytes:
    import openpyxl

    wb = openpyxl.Workbook()
    wb.properties.creator = "vindra tests"
    wb.properties.created = wb.properties.modified = datetime.datetime(*FIXED_DATE)
    ws = wb.active
    ws.title = "Prices"
    for row in (["item", "price", "stock"], ["pen", 1.2, 40], ["ink", 4.5, 12], ["pad", 2.25, 7]):
        ws.append(row)
    hidden = wb.create_sheet("Hidden numbers")
    hidden.sheet_state = "hidden"
    for r, row in enumerate([[1, 2], [3, 4], [5, 6]], start=2):
        for c, v in enumerate(row, start=2):
            hidden.cell(r, c, v)
    wb.create_sheet("Blank")
    wb.create_chartsheet("Chart")
    buf = io.BytesIO()
    wb.save(buf)
    return fixed_zip(buf.getvalue())


def _xls_stream() -> bytes:
    import xlwt

    wb = xlwt.Workbook()
    prices = wb.add_sheet("Prices")
    for r, row in enumerate([["item", "price", "stock"], ["pen", 1.2, 40], ["ink", 4.5, 12], ["pad", 2.25, 7]]):
        for c, v in enumerate(row):
            prices.write(r, c, v)
    wb.add_sheet("Blank")
    numbers = wb.add_sheet("Numbers")
    for r, row in enumerate([[1, 2], [3, 4], [5, 6]], start=2):
        for c, v in enumerate(row, start=1):
            numbers.write(r, c, v)
    return wb.get_biff_data()


def _compound_file(stream: bytes) -> bytes:
    from xlwt.CompoundDoc import XlsDoc

    buf = io.BytesIO()
    XlsDoc().save(buf, stream)
    return buf.getvalue()


def book_xls() -> bytes:
    return _compound_file(_xls_stream())


def encrypted_xls() -> bytes:
    """The workbook with a FILEPASS record (RC4 encryption header) after its
    first BOF: readers take the rest of the stream as encrypted and stop."""
    stream = _xls_stream()
    bof_size = struct.unpack_from("<H", stream, 2)[0]
    at = 4 + bof_size
    header = struct.pack("<HHH", 1, 1, 1) + bytes(range(16)) + bytes(16) + bytes(16)
    filepass = struct.pack("<HH", 0x002F, len(header)) + header
    return _compound_file(stream[:at] + filepass + stream[at:])


def damaged_xls() -> bytes:
    """The workbook with its stream cut short after a few records."""
    return _compound_file(_xls_stream()[:200])


def encrypted_xlsx() -> bytes:
    """A compound file holding an "EncryptedPackage" stream, which is how a
    password-protected open-XML workbook is stored."""
    data = bytearray(_compound_file(bytes(range(256)) * 8))
    old = "Workbook\x00".encode("utf-16-le")
    new = "EncryptedPackage\x00".encode("utf-16-le")
    at = data.index(old.ljust(64, b"\x00"))
    data[at:at + 64] = new.ljust(64, b"\x00")
    struct.pack_into("<H", data, at + 64, len(new))
    return bytes(data)


ODS_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
)


def _ods_cell(value) -> str:
    if value is None:
        return "<table:table-cell/>"
    if isinstance(value, str):
        return '<table:table-cell office:value-type="string"><text:p>{0}</text:p></table:table-cell>'.format(value)
    return ('<table:table-cell office:value-type="float" office:value="{0!r}"><text:p>{0!r}</text:p>'
            "</table:table-cell>").format(value)


def book_ods() -> bytes:
    """An open-document spreadsheet written as the zip it is: the mimetype
    entry first and stored, then the manifest and the content."""
    sheets = {
        "Cities": [["city", "population"], ["Paris", 2102650], ["Lyon", 522250]],
        "Empty": [],
        "Numbers": [[None, None], [None, 1.5, 2], [None, 3, 4.5]],
    }
    tables = []
    for name, rows in sheets.items():
        body = "".join("<table:table-row>" + "".join(_ods_cell(v) for v in row) + "</table:table-row>"
                       for row in rows) or "<table:table-row><table:table-cell/></table:table-row>"
        tables.append('<table:table table:name="{0}">{1}</table:table>'.format(name, body))
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<office:document-content {0} office:version="1.2"><office:body><office:spreadsheet>'
               "{1}</office:spreadsheet></office:body></office:document-content>\n").format(ODS_NS, "".join(tables))
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
        'manifest:version="1.2">\n'
        ' <manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
        'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>\n'
        ' <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>\n'
        "</manifest:manifest>\n"
    )
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype", FIXED_DATE), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        for name, text in (("META-INF/manifest.xml", manifest), ("content.xml", content)):
            z.writestr(zipfile.ZipInfo(name, FIXED_DATE), text, compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


BINARY = {
    "book.xls": book_xls,
    "book.xlsx": book_xlsx,
    "book.ods": book_ods,
    "encrypted.xls": encrypted_xls,
    "encrypted.xlsx": encrypted_xlsx,
    "damaged.xls": damaged_xls,
}


def samples() -> dict:
    """Every sample file: name -> contents."""
    files = dict(TEXT)
    files.update((name, make()) for name, make in BINARY.items())
    return files


def main(argv=None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    outdir = Path(argv[0]) if argv else HERE / "data"
    outdir.mkdir(parents=True, exist_ok=True)
    for name, data in samples().items():
        (outdir / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
