"""Shared helpers for the probewell tests: the plain-Python transcription of the
text inspection (pyprobewell), the sample files of tests/data, corpus access
and subprocess runners."""

import csv
import functools
import locale
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import pyprobewell


def _find_corpus():
    """The shared corpus of real data files: $VINDRA_CORPUS, else the
    `shared/corpus` folder beside the checkout."""
    candidates = [os.environ.get("VINDRA_CORPUS"),
                  Path(__file__).resolve().parents[2] / "shared" / "corpus"]
    for c in candidates:
        if c and (Path(c) / "MANIFEST.tsv").is_file():
            return Path(c)
    return Path(__file__).resolve().parents[2] / "shared" / "corpus"


CORPUS = _find_corpus()

#: Small sample files written by make_sample_data.py, committed with the tests.
DATA = Path(__file__).resolve().parent / "data"

#: Each sample file with the type getfiletype gives it and what inspectFile
#: returns for it, or the name of the exception class either raises.
SAMPLES = {
    "semicolon_titles.csv": ("csv", ("csv", 3, True, ["city", "country", "population", "area_km2"])),
    "semicolon_numbers_crlf.csv": ("csv", ("csv", 4, False, [])),
    "tab_titles.tsv": ("txt", ("txt", 2, True, ["name", "age", "score"])),
    "tab_numbers.txt": ("txt", ("txt", 5, False, [])),
    "bom_titles.csv": ("csv", ("csv", 2, True, ["Straße", "Größe", "Preis €"])),
    "latin1.csv": ("UnicodeDecodeError", "UnicodeDecodeError"),
    "latin1_after_8k.csv": ("csv", "UnicodeDecodeError"),
    "comma.csv": ("unknown", ("unknown", 0, False, [])),
    "empty.csv": ("unknown", ("unknown", 0, False, [])),
    "book.xls": ("xls", ("xls", ("Prices!A1:C4", 3, True, ["item", "price", "stock"]),
                         ("Numbers!B3:C5", 3, False, []))),
    "book.xlsx": ("xlsx", ("xlsx", ("Prices!A1:C4", 3, True, ["item", "price", "stock"]),
                           ("'Hidden numbers'!B2:C4", 3, False, []))),
    "book.ods": ("unknown spreadsheet", ("unknown spreadsheet", 0, False, [])),
    "encrypted.xls": ("xls", "PasswordError"),
    "encrypted.xlsx": ("unknown application", ("unknown application", 0, False, [])),
    "damaged.xls": ("xls", "CalamineError"),
}

#: The sample files of separated text (whatever type they are found to be).
SAMPLE_TEXT = [name for name in SAMPLES if name.endswith((".csv", ".tsv", ".txt"))]

needs_corpus = pytest.mark.skipif(not (CORPUS / "MANIFEST.tsv").is_file(), reason="corpus not available")


def manifest():
    """Rows of the corpus MANIFEST as dicts (empty when the corpus is absent)."""
    path = CORPUS / "MANIFEST.tsv"
    if not path.is_file():
        return []
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def corpus_files(prefix=""):
    return [row["file"] for row in manifest() if row["file"].startswith(prefix)]


def reference_text(filename, ftype, forceTitles=False, encoding=None):
    """Separated-text inspection written plainly: line by line through open()
    (the plain-Python transcription of the module), in the given encoding."""
    opener = open if encoding is None else functools.partial(open, encoding=encoding)
    return pyprobewell._inspect_text(opener, filename, ftype, forceTitles, [])


def outcome(fn, *args, **kwargs):
    """A call's result, or the class of the exception it raised."""
    try:
        return fn(*args, **kwargs)
    except Exception as e:  # noqa: BLE001 - compared by class
        return type(e)


def named_outcome(fn, *args, **kwargs):
    """A call's result, or the name of the class of the exception it raised."""
    got = outcome(fn, *args, **kwargs)
    return got.__name__ if isinstance(got, type) else got


def utf8_is_default():
    return locale.getpreferredencoding(False).lower().replace("_", "-") in ("utf-8", "utf8")


needs_utf8_default = pytest.mark.skipif(not utf8_is_default(), reason="default text encoding is not UTF-8")


def run_python(code, env=None, check=True):
    """Run code in a fresh interpreter (this one), return its CompletedProcess."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=full_env,
        timeout=300,
    )
    if check and proc.returncode != 0:
        raise AssertionError("child failed ({0}):\n{1}\n{2}".format(proc.returncode, proc.stdout, proc.stderr))
    return proc
