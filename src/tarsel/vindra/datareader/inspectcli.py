"""``vindra-inspect``: what the data reader sees in tabular data files.

    vindra-inspect [--json] [--jobs N] [--encoding ENC] [--quiet] [--no-progress] PATH...

Each PATH is a file, a folder (searched recursively; names starting with a
dot are passed over), or ``-`` for standard input.  Every file is inspected
with ``tarsel.vindra.datareader.probewell``: its type, then its line count,
whether its first line holds titles, and the titles, or the same for each data
range of a workbook; for a file of an unknown type, the reason.  The result is
one aligned table on standard output (one row per file, one per range of a
workbook), or with ``--json`` one JSON document.

A file that cannot be inspected gives one line on standard error naming the
file and the reason, and the other files go on; the exit status is then 1,
else 0 (2 for a bad command line).  The "debug file ... -> type" line that the
inspection prints for a file of unknown type goes to standard error too
(``--quiet`` leaves it out), so that standard output holds only the table or
the document.

Links are followed, to files and to folders.  A FIFO, socket or device met in
a folder is passed over with a line on standard error: only a regular file is
ever opened, so that nothing blocks.  A pipe named on the command line (``-``,
``/dev/stdin``, ``<(...)``, a FIFO) is read into a temporary file first.

``--jobs N`` inspects N files at a time in threads (0: one per processor);
the reading of separated text runs without the interpreter's lock.  A
progress bar is shown on standard error when it is a terminal and there are
many files.
"""

import argparse
import codecs
import concurrent.futures
import contextlib
import functools
import io
import json
import locale
import os
import re
import shutil
import stat
import sys
import tempfile
import threading
import unicodedata

from . import probewell
from ..cliutil import OutputError, VersionAction, quiet_broken_pipe, write_stdout

#: From this many files on, a terminal gets a progress bar.
MANY_FILES = 20

#: The workbook types, whose inspection gives one result per data range.
WORKBOOK_TYPES = ("xls", "xlsx")

HEADINGS = ("FILE", "TYPE", "RANGE", "LINES", "TITLE LINE", "TITLES")

#: On a terminal too narrow for the whole table, the narrowest the TITLES,
#: FILE and RANGE columns are cut to (in that order).
MIN_TITLES = 10
MIN_FILE = 20
MIN_RANGE = 5


class Inspected:
    """The outcome for one file: its type and rows, or the reason it failed,
    or the kind of thing it is when it was passed over."""

    __slots__ = ("path", "source", "ftype", "rows", "error", "reason", "offset", "notes", "why", "skipped")

    def __init__(self, path, source=None):
        self.path = path          # as given or found: what the output shows
        self.source = source or path  # what is read: a link's target, a pipe's copy
        self.ftype = None
        self.rows = []       # dicts: range, lines, title_line, titles (None where not read)
        self.error = None    # exception class name when the file failed
        self.reason = None
        self.offset = None   # byte offset of undecodable text
        self.notes = []      # lines the inspection printed while reading this file
        self.why = None      # why the type is unknown
        self.skipped = None  # the kind of a file passed over (a FIFO in a folder, say)

    @classmethod
    def failed(cls, path, error, reason):
        item = cls(path)
        item.error, item.reason = error, reason
        return item

    @classmethod
    def passed_over(cls, path, kind):
        item = cls(path)
        item.skipped = kind
        return item

    @property
    def done(self):
        """Whether there is nothing to inspect: failed or passed over already."""
        return bool(self.error or self.skipped)


# -- finding the files -----------------------------------------------------------

#: What a file that is neither a folder nor a regular file is, by its mode.
SPECIAL_KINDS = ((stat.S_ISFIFO, "FIFO"), (stat.S_ISSOCK, "socket"),
                 (stat.S_ISCHR, "character device"), (stat.S_ISBLK, "block device"))

#: The kind of a link to a folder that holds it: followed, it would never end.
FOLDER_LOOP = "folder loop"


def special_kind(mode):
    for test, kind in SPECIAL_KINDS:
        if test(mode):
            return kind
    return "special file"


class Pipes:
    """Copies of the pipes named on the command line, in one temporary folder
    made on first use and removed by close()."""

    def __init__(self):
        self.folder = None

    def copy(self, path, stream):
        """An Inspected for the data read from `stream` until its end, shown as `path`."""
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix="vindra-inspect-")
        fd, copy = tempfile.mkstemp(dir=self.folder)
        with os.fdopen(fd, "wb") as out:
            try:
                shutil.copyfileobj(stream, out, 1 << 20)
            except OSError as exc:
                return Inspected.failed(path, type(exc).__name__, "cannot read the pipe: " + _strerror(exc))
        return Inspected(path, copy)

    def close(self):
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


def _strerror(exc):
    return exc.strerror or str(exc)


def _stat_failure(path, exc):
    """The failed entry for a path that os.stat could not follow."""
    if isinstance(exc, FileNotFoundError) and os.path.islink(path):
        return Inspected.failed(path, type(exc).__name__, "dangling link (to {0})".format(os.readlink(path)))
    return Inspected.failed(path, type(exc).__name__, "cannot read the file: " + _strerror(exc))


def _regular(path):
    """An Inspected for a regular file: a link is read through its target,
    which the file-type library would otherwise take for the link itself."""
    return Inspected(path, os.path.realpath(path) if os.path.islink(path) else path)


def given(path, pipes, found):
    """The entries for one PATH of the command line, appended to `found`."""
    if path == "-":
        stdin = sys.stdin.buffer if sys.stdin is not None else None
        found.append(pipes.copy(path, stdin) if stdin is not None else
                     Inspected.failed(path, "OSError", "cannot read the pipe: standard input is closed"))
        return
    try:
        st = os.stat(path)
    except OSError as exc:
        found.append(_stat_failure(path, exc))
        return
    if stat.S_ISDIR(st.st_mode):
        walk(path, st, found)
    elif stat.S_ISREG(st.st_mode):
        found.append(_regular(path))
    elif stat.S_ISFIFO(st.st_mode):
        # Named by the user: read like standard input.  Opening it waits for
        # a writer, as any reader of a pipe does; Ctrl-C ends the wait.
        try:
            with open(path, "rb") as stream:
                found.append(pipes.copy(path, stream))
        except OSError as exc:
            found.append(Inspected.failed(path, type(exc).__name__, "cannot read the pipe: " + _strerror(exc)))
    else:
        found.append(Inspected.failed(path, "SpecialFile",
                                      "not a regular file ({0})".format(special_kind(st.st_mode))))


def _entry(path, entry):
    """(kind, stat result or None) of one folder entry, following a link:
    kind is "folder", "file", a special kind, or an Inspected that failed."""
    try:
        linked = entry.is_symlink()
        st = os.stat(path) if linked else entry.stat(follow_symlinks=False)
    except OSError as exc:
        return _stat_failure(path, exc), None
    if stat.S_ISDIR(st.st_mode):
        return "folder", st
    if stat.S_ISREG(st.st_mode):
        return "file", st
    return special_kind(st.st_mode), st


def walk(top, top_stat, found):
    """Append the entries under folder `top`: each folder's files in name
    order, then its folders.  Links are followed; a link to a folder that
    holds it (compared by device and inode, whatever the path) is passed
    over, so that a loop ends."""
    # Folders still to list, with the (device, inode) of each folder holding
    # them, and entries of loops in their place among them; the next on top.
    pending = [(top, frozenset([(top_stat.st_dev, top_stat.st_ino)]))]
    while pending:
        folder, holders = pending.pop()
        if isinstance(folder, Inspected):
            found.append(folder)
            continue
        try:
            with os.scandir(folder) as listing:
                entries = sorted((e for e in listing if not e.name.startswith(".")), key=lambda e: e.name)
        except OSError as exc:
            found.append(Inspected.failed(exc.filename if exc.filename is not None else folder,
                                          type(exc).__name__, "cannot list the folder: " + _strerror(exc)))
            continue
        folders = []
        for entry in entries:
            path = os.path.join(folder, entry.name)
            kind, st = _entry(path, entry)
            if isinstance(kind, Inspected):
                found.append(kind)
            elif kind == "file":
                found.append(_regular(path))
            elif kind == "folder":
                folders.append((path, st))
            else:
                found.append(Inspected.passed_over(path, kind))
        for path, st in reversed(folders):
            key = (st.st_dev, st.st_ino)
            if key in holders:
                pending.append((Inspected.passed_over(path, FOLDER_LOOP), None))
            else:
                pending.append((path, holders | {key}))


def collect(paths, pipes):
    """The entries to inspect, in order: for each PATH, the file, or the
    files under the folder, or the copy of the pipe."""
    found = []
    for path in paths:
        given(path, pipes, found)
    return found


# -- inspecting one file ------------------------------------------------------------


_current = threading.local()


def _debug_print(*args, sep=" ", end="\n", file=None, flush=False):
    """Stands in for print inside probewell while the command runs: the line
    is kept with the file being inspected on this thread and written to
    standard error in file order."""
    text = sep.join(str(a) for a in args)
    notes = getattr(_current, "notes", None)
    if notes is None:
        print(text, file=sys.stderr)
        return
    renamed = getattr(_current, "renamed", None)
    if renamed:
        # The module names the file it read: a link's target or a pipe's
        # copy.  The user knows it by the name given.
        read, shown = renamed
        text = text.replace("debug file {0} -> ".format(read), "debug file {0} -> ".format(shown), 1)
    notes.append(text)


@contextlib.contextmanager
def module_bound(**names):
    """Binds names in probewell's namespace, where it looks up print and open
    at each call, and restores the module as it was.  Bound once for the
    whole run, before any thread starts: swapping sys.stdout or the builtins
    instead would race with every other thread."""
    namespace = vars(probewell)
    missing = object()
    saved = {name: namespace.get(name, missing) for name in names}
    namespace.update(names)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is missing:
                namespace.pop(name, None)
            else:
                namespace[name] = value


def first_undecodable_byte(path, encoding):
    """Offset in the file of the first byte that `encoding` cannot decode, or None."""
    decoder = codecs.getincrementaldecoder(encoding)()
    position = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            pending = len(decoder.getstate()[0])
            try:
                decoder.decode(block, final=not block)
            except UnicodeDecodeError as exc:
                return position - pending + exc.start
            if not block:
                return None
            position += len(block)


def _describe(item, exc):
    item.error = type(exc).__name__
    if isinstance(exc, UnicodeDecodeError):
        try:
            offset = first_undecodable_byte(item.source, exc.encoding)
        except (OSError, LookupError):
            offset = None
        bad = exc.object[exc.start:exc.start + 1] if isinstance(exc.object, (bytes, bytearray)) else b""
        item.offset = offset
        where = "" if offset is None else " at byte offset {0}".format(offset)
        what = "byte 0x{0:02x}".format(bad[0]) if bad else "a byte"
        item.reason = "undecodable text: {0}{1} is not valid {2} ({3})".format(what, where, exc.encoding, exc.reason)
    elif isinstance(exc, OSError):
        item.reason = "cannot read the file: " + _strerror(exc)
    elif item.ftype in WORKBOOK_TYPES:
        message = str(exc)
        if "password" in item.error.lower() or "password" in message.lower() or "encrypt" in message.lower():
            item.reason = "encrypted workbook: the reader cannot open a password-protected {0} file".format(
                item.ftype)
        else:
            item.reason = "the workbook reader rejects it: {0}: {1}".format(item.error, message)
    else:
        item.reason = "{0}: {1}".format(item.error, exc)


def _rows(ftype, result):
    if ftype in probewell.simpleRangeType:
        _, lines, title_line, titles = result
        return [dict(range=None, lines=lines, title_line=bool(title_line), titles=list(titles))]
    if ftype in WORKBOOK_TYPES:
        rows = []
        for part in result[1:]:
            part = tuple(part)
            rows.append(dict(range=part[0],
                             lines=part[1] if len(part) > 1 else None,
                             title_line=bool(part[2]) if len(part) > 2 else None,
                             titles=list(part[3]) if len(part) > 3 else []))
        return rows
    # neither separated text nor a workbook: the file was not read
    return [dict(range=None, lines=None, title_line=None, titles=[])]


# -- why a type is unknown ---------------------------------------------------------------

#: MIME types that the module reads as text, to look for separators.
TEXT_MIME_TYPES = ("text/plain", "text/csv")

#: Separators the module does not take, and what their text is called.
OTHER_SEPARATORS = ((",", "comma-separated text"), ("|", "pipe-separated text"))


class MimeKept:
    """Stands in for the file-type library inside probewell while the command
    runs: answers as the library does, and keeps the MIME type it gave with
    the file being inspected on this thread, so that the reason for an
    unknown verdict does not ask the library a second time."""

    def __init__(self, magic):
        self.magic = magic

    def from_file(self, filename, mime=False):
        answer = self.magic.from_file(filename, mime)
        if mime:
            _current.mime = answer
        return answer

    def __getattr__(self, name):
        return getattr(self.magic, name)


def why_unknown(path, encoding=None, mime=None):
    """A short reason why the module gives an unknown verdict for this file,
    found as it finds the type: from the MIME type (asked of the library when
    not given) and the first two lines.  None without the file-type library
    (the verdict is then the extension)."""
    magic = getattr(probewell, "magic", None)
    if probewell.KOmagic or magic is None:
        return None
    if mime is None:
        mime = magic.from_file(path, mime=True)
    if mime in TEXT_MIME_TYPES:
        return _why_text(path, encoding)
    if mime == "inode/x-empty":
        return "empty file"
    major, _, minor = mime.partition("/")
    if major == "text":
        return "not plain text: {0}".format(mime)
    if major == "application" and minor.startswith("vnd."):
        return "not a workbook the reader takes: {0}".format(mime)
    if mime == "application/encrypted":
        return "encrypted: {0}".format(mime)
    return "not a data file: {0}".format(mime)


def _fields(line, sep):
    return line.count(sep) + 1


def _why_text(path, encoding):
    """Why plain text is neither "csv" nor "txt": its first two lines, read as
    the module reads them."""
    with open(path, "r", encoding=encoding, errors="replace") as f:
        first, second = f.readline(), f.readline()
    if not first.strip():
        return "the first line is blank"
    if not second:
        return "one line only: titles need a line under them"
    for sep, name in ((";", "';'"), ("\t", "tab")):
        counts = _fields(first, sep), _fields(second, sep)
        if counts[0] > 1 and counts[0] != counts[1]:
            return "the first two lines differ in field count: {0} and {1} on {2}".format(counts[0], counts[1], name)
    for sep, name in OTHER_SEPARATORS:
        if _fields(first, sep) > 1:
            return name
    return "text without ';' or tab between fields"


def inspect(item, encoding=None):
    """Inspect one file (an Inspected not done yet), filling it in."""
    _current.notes = item.notes
    _current.renamed = (item.source, item.path) if item.source != item.path else None
    _current.mime = None
    try:
        item.ftype = probewell.getfiletype(item.source)
        item.rows = _rows(item.ftype, probewell.inspectFile(item.source, item.ftype))
        if item.ftype.startswith("unknown"):
            item.why = why_unknown(item.source, encoding, _current.mime)
    except Exception as exc:  # noqa: BLE001 - every failure is reported, the run goes on
        _describe(item, exc)
    finally:
        _current.notes = _current.renamed = _current.mime = None
    return item


# -- showing text ----------------------------------------------------------------------

#: Characters never written as they are: controls (C0, C1), line and
#: paragraph separators, the marks and overrides that reorder text on a
#: terminal, and lone surrogates (a byte of a file name that is not valid in
#: the file system's encoding comes as U+DC80..U+DCFF).
_UNSAFE = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069\ud800-\udfff]")
_NAMED = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}
_UNDECODABLE = re.compile("[\udc80-\udcff]")


def _escape(match):
    ch = match.group()
    code = ord(ch)
    if ch in _NAMED:
        return _NAMED[ch]
    if 0xDC80 <= code <= 0xDCFF:
        return "\\x{0:02x}".format(code - 0xDC00)
    return "\\x{0:02x}".format(code) if code < 0x100 else "\\u{0:04x}".format(code)


def escaped(text):
    """Text with every control character, undecodable byte and reordering
    mark written out: \\n, \\t, \\x1b, \\xe9 (a byte of a file name that is
    not valid in the file system's encoding), \\u202e."""
    return _UNSAFE.sub(_escape, text)


def json_text(text):
    """Text that is valid UTF-8: a byte of a file name that is not valid in
    the file system's encoding written as \\xHH."""
    return _UNDECODABLE.sub(_escape, text)


class Shown:
    """Text as an output stream shows it: escaped, and what the stream's
    encoding cannot take written with backslashes, before widths are
    measured."""

    def __init__(self, encoding="utf-8"):
        self.encoding = encoding or "utf-8"
        self.ellipsis = "\u2026" if self.takes("\u2026") else "~"

    def takes(self, text):
        try:
            text.encode(self.encoding)
        except UnicodeEncodeError:
            return False
        except LookupError:
            return True
        return True

    def __call__(self, text):
        text = escaped(text)
        if self.takes(text):
            return text
        return text.encode(self.encoding, "backslashreplace").decode(self.encoding)


def _char_width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in "WF" else 1


def width_of(text):
    """Columns that shown text takes on a terminal (escaped text has no controls)."""
    if text.isascii():
        return len(text)
    return sum(_char_width(ch) for ch in text)


def _prefix(text, width):
    """The longest start of text that fits in `width` columns."""
    used = 0
    for k, ch in enumerate(text):
        used += _char_width(ch)
        if used > width:
            return text[:k]
    return text


def cut_end(text, width, ellipsis="\u2026"):
    """Text cut at its end to `width` columns, the cut marked."""
    if width_of(text) <= width:
        return text
    if width < 1:
        return ""
    return _prefix(text, width - 1) + ellipsis


def cut_middle(text, width, ellipsis="\u2026"):
    """Text cut in its middle to `width` columns, keeping both ends (a file
    name's folder and its own name)."""
    if width_of(text) <= width:
        return text
    if width < 1:
        return ""
    head = width // 2
    tail = width - 1 - head
    end = _prefix(text[::-1], tail)[::-1] if tail else ""
    return _prefix(text, head) + ellipsis + end


# -- the table ---------------------------------------------------------------------------


def _title_piece(title, cap, shown):
    """A title as the table shows it: in double quotes when it is empty or
    holds a comma, a quote or outer blanks.  With a cap, only the first `cap`
    characters are turned into text to show: (text, whether it was cut)."""
    title = str(title)
    plain = title and title == title.strip() and "," not in title and '"' not in title
    cut = cap is not None and len(title) > cap
    if cut:
        title = title[:cap]
    if not plain:
        title = '"' + title.replace("\\", "\\\\").replace('"', '\\"') + ("" if cut else '"')
    return shown(title), cut


def _plain_titles(titles):
    """The titles joined by commas when none of them is shown quoted (empty,
    with outer blanks, or holding a comma or a double quote), else None.
    Each test runs in C over the whole line: a title at a time in Python
    would take seconds on a line of millions of fields."""
    if not titles:
        return None
    try:
        joined = ", ".join(titles)
    except TypeError:  # not all text
        return None
    if (joined.count(",") != len(titles) - 1 or '"' in joined or not all(titles)
            or list(map(str.strip, titles)) != list(titles)):
        return None
    return joined


class LastCell:
    """The last column of a row: its titles, or why its type is unknown.
    The text is made only as far as it can be shown: a first line of many
    megabytes costs the table no more than the terminal's width."""

    __slots__ = ("titles", "why")

    def __init__(self, titles=(), why=None):
        self.titles = titles
        self.why = why

    def pieces(self, shown, cap=None):
        if self.why is not None:
            yield shown("(" + self.why + ")"), False
            return
        for k, title in enumerate(self.titles):
            text, cut = _title_piece(title, cap, shown)
            yield (", " + text if k else text), cut

    def text(self, shown):
        plain = _plain_titles(self.titles) if self.why is None else None
        if plain is not None:
            return shown(plain)
        return "".join(text for text, _ in self.pieces(shown))

    def fitted(self, width, shown):
        """(text cut to `width` columns, its width before the cut, capped at width + 1)."""
        kept, used = [], 0
        # A piece of more than 4 characters a column is cut short unread:
        # combining marks are the only characters of no width.
        for text, cut in self.pieces(shown, cap=4 * width + 16):
            kept.append(text)
            used += width_of(text)
            if used > width:
                break
            if cut:
                used = width + 1
                break
        whole = "".join(kept)
        return (cut_end(whole, width, shown.ellipsis) if used > width else whole), min(used, width + 1)


def _rows_of(items):
    """The table's rows: shown text of the first columns, and the last cell."""
    rows = []
    for item in items:
        if item.done:
            continue
        if not item.rows:  # a workbook without data ranges
            rows.append([item.path, item.ftype, "(no data)", "-", "-", LastCell()])
        for row in item.rows:
            rows.append([
                item.path,
                item.ftype,
                row["range"] or "",
                "-" if row["lines"] is None else str(row["lines"]),
                "-" if row["title_line"] is None else ("yes" if row["title_line"] else "no"),
                LastCell(why=item.why) if item.why else LastCell(titles=row["titles"]),
            ])
    return rows


def _fit(widths, names, last_width, width):
    """Cut the columns' widths so that a row fits in `width` columns, as far
    as the narrowest each may be allows; returns the last column's width."""
    def total(last):
        return sum(widths) + 2 * len(widths) + last

    if total(last_width) <= width:
        return last_width
    last = max(width - total(0), min(MIN_TITLES, last_width))
    for name, narrowest in (("FILE", MIN_FILE), ("RANGE", MIN_RANGE)):
        over = total(last) - width
        if over <= 0:
            break
        if name in names:
            k = names.index(name)
            widths[k] = max(min(narrowest, widths[k]), widths[k] - over)
    return last


def table_lines(items, width=None, shown=None):
    """The table as lines.  With a width (a terminal's), a row is cut to fit
    it: first the titles, then the file names and ranges in their middle;
    TYPE, LINES and TITLE LINE stay whole."""
    shown = shown or Shown()
    rows = _rows_of(items)
    if not rows:
        return []
    keep = [k for k in range(len(HEADINGS)) if k != 2 or any(r[2] for r in rows)]
    names = [HEADINGS[k] for k in keep[:-1]]
    cells = [[shown(str(r[k])) for k in keep[:-1]] + [r[-1]] for r in rows]
    cells.insert(0, list(names) + [LastCell(titles=[HEADINGS[-1]])])
    widths = [max(width_of(r[k]) for r in cells) for k in range(len(names))]
    if width:
        fitted = [r[-1].fitted(width, shown) for r in cells]
        last = _fit(widths, names, max(w for _, w in fitted), width)
        lasts = [r[-1].fitted(last, shown)[0] for r in cells] if last < width else [t for t, _ in fitted]
    else:
        lasts = [r[-1].text(shown) for r in cells]
    cut = dict(FILE=cut_middle, RANGE=cut_middle)
    lines = []
    for r, tail in zip(cells, lasts):
        out = []
        for k, (name, w) in enumerate(zip(names, widths)):
            text = r[k]
            if name in cut:
                text = cut[name](text, w, shown.ellipsis)
            pad = " " * (w - width_of(text))
            out.append(pad + text if name == "LINES" else text + pad)
        lines.append(("  ".join(out) + "  " + tail).rstrip())
    return lines


# -- the document ----------------------------------------------------------------------


def _clean(value):
    """A document's values with every text valid UTF-8 (see json_text)."""
    if isinstance(value, str):
        return json_text(value)
    if isinstance(value, dict):
        return {k: _clean(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_clean(v) for v in value]
    return value


def document(items):
    """The JSON document: the files inspected, the files that failed, and
    the files passed over."""
    files, failures, skipped = [], [], []
    for item in items:
        if item.skipped:
            skipped.append({"file": item.path, "kind": item.skipped})
        elif item.error:
            failure = {"file": item.path, "error": item.error, "reason": item.reason}
            if item.offset is not None:
                failure["offset"] = item.offset
            failures.append(failure)
        elif item.ftype in WORKBOOK_TYPES:
            files.append({"file": item.path, "type": item.ftype, "ranges": item.rows})
        else:
            row = item.rows[0]
            entry = {"file": item.path, "type": item.ftype, "lines": row["lines"],
                     "title_line": row["title_line"], "titles": row["titles"]}
            if item.why:
                entry["reason"] = item.why
            files.append(entry)
    return _clean({"files": files, "failures": failures, "skipped": skipped})


# -- the command ----------------------------------------------------------------------------


def _jobs(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("{0!r} is not a whole number".format(text)) from None
    if value < 0:
        raise argparse.ArgumentTypeError("must be 0 (one per processor) or more")
    return value


def _encoding(text):
    try:
        name = codecs.lookup(text).name
    except LookupError:
        raise argparse.ArgumentTypeError("unknown encoding: {0!r}".format(text)) from None
    try:
        io.TextIOWrapper(io.BytesIO(), encoding=name)
    except LookupError:  # a codec of bytes to bytes, say
        raise argparse.ArgumentTypeError("{0!r} is not a text encoding".format(text)) from None
    return name


def parser():
    p = argparse.ArgumentParser(
        prog="vindra-inspect",
        description="Inspect tabular data files as the data reader sees them: type, line count, "
                    "title line and titles, one row per file or per workbook range.")
    p.add_argument("paths", nargs="+", metavar="PATH",
                   help="a data file, a folder searched recursively, or - for standard input")
    p.add_argument("--json", action="store_true", help="print one JSON document instead of the table")
    p.add_argument("-j", "--jobs", type=_jobs, default=1, metavar="N",
                   help="inspect N files at a time in threads (default 1; 0: one per processor)")
    p.add_argument("-e", "--encoding", type=_encoding, metavar="ENC",
                   help="read separated text in this encoding (default: the interpreter's, UTF-8 almost "
                        "everywhere)")
    p.add_argument("-q", "--quiet", action="store_true",
                   help="leave out the 'debug file ... -> type' lines of files of unknown type")
    p.add_argument("--no-progress", action="store_true", help="never show a progress bar")
    p.add_argument("--version", action=VersionAction)
    return p


def run(items, jobs, progress, encoding=None):
    """Inspect the items (in threads when jobs > 1); yield each in order when done."""
    work = functools.partial(inspect, encoding=encoding)
    if jobs == 1:
        for item in items:
            if not item.done:
                work(item)
                progress(1)
            yield item
        return
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="vindra-inspect")
    try:
        futures = [None if item.done else pool.submit(work, item) for item in items]
        for future in futures:
            if future is not None:
                future.add_done_callback(lambda f: progress(1))
        for item, future in zip(items, futures):
            if future is not None:
                future.result()
            yield item
    finally:
        # On an interrupt, files not yet started are dropped.
        pool.shutdown(wait=False, cancel_futures=True)


def _bindings(encoding):
    """What probewell gets bound for the run: its debug lines kept per file,
    the MIME types it is given kept per file, and an `open` that reads the encoding asked for (the default reading
    stays where that is the interpreter's own encoding)."""
    names = {"print": _debug_print}
    magic = vars(probewell).get("magic")
    if magic is not None and not probewell.KOmagic:
        names["magic"] = MimeKept(magic)
    if encoding and encoding != codecs.lookup(locale.getpreferredencoding(False)).name:
        names["open"] = functools.partial(open, encoding=encoding)
    return names


def _passed_over_line(item):
    if item.skipped == FOLDER_LOOP:
        return "passed over: a link to a folder that holds it"
    return "passed over: not a regular file ({0})".format(item.skipped)


class Reporter:
    """Lines on standard error, above the progress bar when there is one,
    escaped like the table."""

    def __init__(self, count, enabled):
        self.bar = None
        if enabled and count >= MANY_FILES and sys.stderr is not None and sys.stderr.isatty():
            from tqdm import tqdm

            self.bar = tqdm(total=count, unit="file", file=sys.stderr, leave=False, dynamic_ncols=True)
        self.lock = threading.Lock()
        self.shown = Shown(getattr(sys.stderr, "encoding", None))

    def progress(self, n):
        if self.bar is not None:
            with self.lock:
                self.bar.update(n)

    def say(self, line):
        if sys.stderr is None:
            return
        line = self.shown(line)
        if self.bar is not None:
            self.bar.write(line, file=sys.stderr)
        else:
            print(line, file=sys.stderr)

    def close(self):
        if self.bar is not None:
            self.bar.close()
            self.bar = None


def _report(items, args, reporter):
    """Inspect the items, saying on standard error what failed or was passed
    over; True when a file failed."""
    failed = False
    with module_bound(**_bindings(args.encoding)):
        for item in run(items, args.jobs or os.cpu_count() or 1, reporter.progress, args.encoding):
            if not args.quiet:
                for note in item.notes:
                    reporter.say(note)
            if item.skipped:
                reporter.say("vindra-inspect: {0}: {1}".format(item.path, _passed_over_line(item)))
            elif item.error:
                failed = True
                reporter.say("vindra-inspect: {0}: {1}".format(item.path, item.reason))
    return failed


def _output(items, as_json):
    stdout = sys.stdout
    if as_json:
        # Escaped as JSON where the output cannot take all of Unicode.
        return json.dumps(document(items), ensure_ascii=not Shown(getattr(stdout, "encoding", None)).takes(
            "\u20ac\U0001f600"), indent=2) + "\n"
    terminal = stdout is not None and stdout.isatty()
    width = shutil.get_terminal_size().columns if terminal else None
    return "".join(line + "\n" for line in table_lines(items, width, Shown(getattr(stdout, "encoding", None))))


def main(argv=None):
    args = parser().parse_args(argv)
    pipes = Pipes()
    reporter = None
    try:
        items = collect(args.paths, pipes)
        reporter = Reporter(sum(1 for item in items if not item.done), not args.no_progress)
        failed = _report(items, args, reporter)
        reporter.close()
        write_stdout(_output(items, args.json))
    except KeyboardInterrupt:
        if reporter is not None:
            reporter.close()
        print("vindra-inspect: interrupted", file=sys.stderr)
        return 130
    except OutputError as exc:
        print("vindra-inspect: cannot write the output: {0}".format(exc), file=sys.stderr)
        return 1
    finally:
        pipes.close()
    return 1 if failed else 0


def console():
    """Entry point of the console script: main() with a quiet broken pipe."""
    try:
        return main()
    except BrokenPipeError:
        # The reader went away (`vindra-inspect . | head`): say nothing more.
        quiet_broken_pipe()
        return 1


if __name__ == "__main__":
    sys.exit(console())
