"""``vindra-inspect``: what the data reader sees in tabular data files.

    vindra-inspect [--json] [--jobs N] [--quiet] [--no-progress] PATH...

Each PATH is a file or a folder (searched recursively; names starting with a
dot are passed over).  Every file is inspected with
``tarsel.vindra.datareader.probewell``: its type, then its line count, whether
its first line holds titles, and the titles, or the same for each data range
of a workbook.  The result is one aligned table on standard output (one row
per file, one per range of a workbook), or with ``--json`` one JSON document.

A file that cannot be inspected gives one line on standard error naming the
file and the reason, and the other files go on; the exit status is then 1,
else 0 (2 for a bad command line).  The "debug file ... -> type" line that the
inspection prints for a file of unknown type goes to standard error too
(``--quiet`` leaves it out), so that standard output holds only the table or
the document.

``--jobs N`` inspects N files at a time in threads (0: one per processor);
the reading of separated text runs without the interpreter's lock.  A
progress bar is shown on standard error when it is a terminal and there are
many files.
"""

import argparse
import codecs
import concurrent.futures
import contextlib
import json
import os
import shutil
import sys
import threading
import unicodedata

from . import probewell

#: From this many files on, a terminal gets a progress bar.
MANY_FILES = 20

#: The workbook types, whose inspection gives one result per data range.
WORKBOOK_TYPES = ("xls", "xlsx")

HEADINGS = ("FILE", "TYPE", "RANGE", "LINES", "TITLE LINE", "TITLES")


class Inspected:
    """The outcome for one file: its type and rows, or the reason it failed."""

    __slots__ = ("path", "ftype", "rows", "error", "reason", "offset", "notes")

    def __init__(self, path):
        self.path = path
        self.ftype = None
        self.rows = []       # dicts: range, lines, title_line, titles (None where not read)
        self.error = None    # exception class name when the file failed
        self.reason = None
        self.offset = None   # byte offset of undecodable text
        self.notes = []      # lines the inspection printed while reading this file


# -- finding the files -----------------------------------------------------------


def collect(paths):
    """The files to inspect, in order: each PATH that is not a folder as given,
    and the files under each folder, sorted, hidden names left out.  Folders
    that cannot be listed come back as failed entries."""
    found = []
    for path in paths:
        if not os.path.isdir(path):
            found.append(path)
            continue
        errors = []
        for dirpath, dirnames, filenames in os.walk(path, onerror=errors.append):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            found.extend(os.path.join(dirpath, f) for f in sorted(filenames) if not f.startswith("."))
        for exc in errors:
            failed = Inspected(exc.filename)
            failed.error = type(exc).__name__
            failed.reason = "cannot list the folder: " + (exc.strerror or str(exc))
            found.append(failed)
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
    else:
        notes.append(text)


@contextlib.contextmanager
def debug_lines_kept():
    """Binds probewell's module-level print, which it looks up at each call,
    and restores the module as it was.  Swapping sys.stdout instead would race
    with every other thread that writes."""
    namespace = vars(probewell)
    missing = object()
    saved = namespace.get("print", missing)
    probewell.print = _debug_print
    try:
        yield
    finally:
        if saved is missing:
            del probewell.print
        else:
            probewell.print = saved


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
            offset = first_undecodable_byte(item.path, exc.encoding)
        except (OSError, LookupError):
            offset = None
        bad = exc.object[exc.start:exc.start + 1] if isinstance(exc.object, (bytes, bytearray)) else b""
        item.offset = offset
        where = "" if offset is None else " at byte offset {0}".format(offset)
        what = "byte 0x{0:02x}".format(bad[0]) if bad else "a byte"
        item.reason = "undecodable text: {0}{1} is not valid {2} ({3})".format(what, where, exc.encoding, exc.reason)
    elif isinstance(exc, OSError):
        item.reason = "cannot read the file: " + (exc.strerror or str(exc))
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


def inspect(item):
    """Inspect one file (an Inspected without an error), filling it in."""
    _current.notes = item.notes
    try:
        item.ftype = probewell.getfiletype(item.path)
        item.rows = _rows(item.ftype, probewell.inspectFile(item.path, item.ftype))
    except Exception as exc:  # noqa: BLE001 - every failure is reported, the run goes on
        _describe(item, exc)
    finally:
        _current.notes = None
    return item


# -- output -----------------------------------------------------------------------------


def _char_width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in "WF" else 1


def _width(text):
    return sum(_char_width(ch) for ch in text)


def _pad(text, width):
    return text + " " * (width - _width(text))


def _cut(text, width):
    if _width(text) <= width:
        return text
    kept, used = [], 0
    for ch in text:
        used += _char_width(ch)
        if used > width - 1:
            break
        kept.append(ch)
    return "".join(kept) + "\u2026"


def _takes_unicode(stream):
    try:
        "\u20ac\U0001f600".encode(getattr(stream, "encoding", None) or "utf-8")
    except (UnicodeEncodeError, LookupError):
        return False
    return True


def _printable(text, stream):
    """Text that the stream can take: what its encoding cannot write (a file
    name that is not valid in the file system's encoding, say) escaped."""
    encoding = getattr(stream, "encoding", None) or "utf-8"
    try:
        return text.encode(encoding, "backslashreplace").decode(encoding)
    except LookupError:
        return text


def _title_text(title):
    title = str(title)
    if title and title == title.strip() and "," not in title and '"' not in title:
        return title
    return json.dumps(title, ensure_ascii=False)


def table_lines(items, width=None):
    """The table as lines; with a width, the titles are cut to fit it."""
    rows = []
    for item in items:
        if item.error:
            continue
        if not item.rows:  # a workbook without data ranges
            rows.append((item.path, item.ftype, "(no data)", "-", "-", ""))
        for row in item.rows:
            rows.append((
                item.path,
                item.ftype,
                row["range"] or "",
                "-" if row["lines"] is None else str(row["lines"]),
                "-" if row["title_line"] is None else ("yes" if row["title_line"] else "no"),
                ", ".join(_title_text(t) for t in row["titles"]),
            ))
    if not rows:
        return []
    rows.insert(0, HEADINGS)
    keep = [k for k in range(len(HEADINGS)) if k != 2 or any(r[2] for r in rows[1:])]
    rows = [tuple(r[k] for k in keep) for r in rows]
    widths = [max(_width(r[k]) for r in rows) for k in range(len(keep) - 1)]
    right = {k for k, name in enumerate(rows[0]) if name == "LINES"}
    lines = []
    for r in rows:
        cells = []
        for k, w in enumerate(widths):
            cells.append(" " * (w - _width(r[k])) + r[k] if k in right else _pad(r[k], w))
        line = "  ".join(cells) + "  "
        if width:
            line += _cut(r[-1], max(width - _width(line), 12))
        else:
            line += r[-1]
        lines.append(line.rstrip())
    return lines


def document(items):
    """The JSON document: the files inspected and the files that failed."""
    files, failures = [], []
    for item in items:
        if item.error:
            failure = {"file": item.path, "error": item.error, "reason": item.reason}
            if item.offset is not None:
                failure["offset"] = item.offset
            failures.append(failure)
        elif item.ftype in WORKBOOK_TYPES:
            files.append({"file": item.path, "type": item.ftype, "ranges": item.rows})
        else:
            row = item.rows[0]
            files.append({"file": item.path, "type": item.ftype, "lines": row["lines"],
                          "title_line": row["title_line"], "titles": row["titles"]})
    return {"files": files, "failures": failures}


# -- the command ----------------------------------------------------------------------------


def _jobs(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("must be 0 (one per processor) or more")
    return value


def parser():
    p = argparse.ArgumentParser(
        prog="vindra-inspect",
        description="Inspect tabular data files as the data reader sees them: type, line count, "
                    "title line and titles, one row per file or per workbook range.")
    p.add_argument("paths", nargs="+", metavar="PATH", help="a data file, or a folder searched recursively")
    p.add_argument("--json", action="store_true", help="print one JSON document instead of the table")
    p.add_argument("-j", "--jobs", type=_jobs, default=1, metavar="N",
                   help="inspect N files at a time in threads (default 1; 0: one per processor)")
    p.add_argument("-q", "--quiet", action="store_true",
                   help="leave out the 'debug file ... -> type' lines of files of unknown type")
    p.add_argument("--no-progress", action="store_true", help="never show a progress bar")
    return p


def run(items, jobs, progress):
    """Inspect the items (in threads when jobs > 1); yield each in order when done."""
    if jobs == 1:
        for item in items:
            if not item.error:
                inspect(item)
                progress(1)
            yield item
        return
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="vindra-inspect")
    try:
        futures = [None if item.error else pool.submit(inspect, item) for item in items]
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


def main(argv=None):
    args = parser().parse_args(argv)
    jobs = args.jobs or os.cpu_count() or 1
    items = [entry if isinstance(entry, Inspected) else Inspected(entry) for entry in collect(args.paths)]
    count = sum(1 for item in items if not item.error)

    bar = None
    if not args.no_progress and count >= MANY_FILES and sys.stderr.isatty():
        from tqdm import tqdm

        bar = tqdm(total=count, unit="file", file=sys.stderr, leave=False, dynamic_ncols=True)
    lock = threading.Lock()

    def progress(n):
        if bar is not None:
            with lock:
                bar.update(n)

    def say(line):
        if bar is not None:
            bar.write(line, file=sys.stderr)
        else:
            print(line, file=sys.stderr)

    failed = False
    try:
        with debug_lines_kept():
            for item in run(items, jobs, progress):
                if not args.quiet:
                    for note in item.notes:
                        say(note)
                if item.error:
                    failed = True
                    say("vindra-inspect: {0}: {1}".format(item.path, item.reason))
    except KeyboardInterrupt:
        if bar is not None:
            bar.close()
        print("vindra-inspect: interrupted", file=sys.stderr)
        return 130
    if bar is not None:
        bar.close()

    if args.json:
        # Escaped as JSON where the output cannot take all of Unicode.
        text = json.dumps(document(items), ensure_ascii=not _takes_unicode(sys.stdout), indent=2) + "\n"
    else:
        width = shutil.get_terminal_size().columns if sys.stdout.isatty() else None
        text = "".join(line + "\n" for line in table_lines(items, width))
    sys.stdout.write(_printable(text, sys.stdout))
    sys.stdout.flush()
    return 1 if failed else 0


def console():
    """Entry point of the console script: main() with a quiet broken pipe."""
    try:
        return main()
    except BrokenPipeError:
        # The reader went away (`vindra-inspect . | head`): say nothing more.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(console())
