"""The inspection module in sub-interpreters: legacy ones, and isolated ones
with their own lock.  It imports and works in both; the file-type library
imports in an isolated interpreter only from 3.13 on (without it the file
name's extension decides), and the workbook reader refuses sub-interpreters,
so workbook calls fail there with its own import error."""
import sys

import pytest

from probewell_helpers import needs_utf8_default, run_python
from subinterpreters import needs_subinterpreters, run


def in_subinterpreters(test):
    return needs_subinterpreters(needs_utf8_default(test))

SCRIPT = '''
from tarsel.vindra.datareader import probewell as pw
print(pw.KOmagic)
print(pw.getfiletype({csv!r}))
print(pw.inspectFile({csv!r}))
print(pw.inspectFile({csv!r}, "csv", "", True))
print(pw.getDataFileRanges({csv!r}, "txt"))
try:
    print("workbook:", pw.getDataFileRanges({xlsx!r}, "xlsx"))
except ImportError as e:
    print("workbook:", type(e).__name__)
'''


@pytest.fixture
def files(tmp_path):
    csv = tmp_path / 'prices.csv'
    csv.write_bytes('nom;prix\ncafé;1,5\nthé;2\n'.encode('utf-8'))
    openpyxl = pytest.importorskip('openpyxl')
    book = openpyxl.Workbook()
    book.active.title = 'Prices'
    book.active.append(['nom', 'prix'])
    book.active.append(['café', 1.5])
    xlsx = tmp_path / 'book.xlsx'
    book.save(xlsx)
    return str(csv), str(xlsx)


def lines(text):
    return text.splitlines()


@in_subinterpreters
def test_legacy_subinterpreter(files):
    csv, xlsx = files
    out = lines(run(SCRIPT.format(csv=csv, xlsx=xlsx), isolated=False))
    assert out == ['False', 'csv', "('csv', 2, True, ['nom', 'prix'])", "('csv', 2, True, ['nom', 'prix'])",
                   '[]', "workbook: ['Prices!A1:B2']"]


@in_subinterpreters
def test_isolated_subinterpreter(files):
    csv, xlsx = files
    out = lines(run(SCRIPT.format(csv=csv, xlsx=xlsx), isolated=True))
    # The file-type library needs ctypes, which isolated interpreters have only from 3.13.
    magic_imports = sys.version_info >= (3, 13)
    assert out == [str(not magic_imports), 'csv', "('csv', 2, True, ['nom', 'prix'])",
                   "('csv', 2, True, ['nom', 'prix'])", '[]', 'workbook: ImportError']


@in_subinterpreters
def test_each_interpreter_has_its_own_module(files):
    """A name replaced in one interpreter's module is seen in neither another
    nor the main interpreter's."""
    from tarsel.vindra.datareader import probewell as pw
    csv, _ = files
    code = '''
        from tarsel.vindra.datareader import probewell as pw
        print(pw.KOmagic, pw.getfiletype({csv!r}))
        pw.KOmagic = True
        pw.getfiletype = lambda name: "mine"
        print(pw.inspectFile({csv!r})[0])
    '''.format(csv=csv)
    first = lines(run(code, isolated=False))
    second = lines(run(code, isolated=False))
    assert first == second == ['False csv', 'mine']
    assert pw.KOmagic is False and pw.getfiletype(csv) == 'csv'


# Importing datetime in an isolated interpreter, after another one that had
# imported it was destroyed, can abort the process (3.12.1): importing the
# reader must not import it.
NO_DATETIME = """
import sys
from tarsel.vindra.datareader import probewell
print(sorted(m for m in sys.modules if m.split(".")[0] in ("datetime", "_datetime")))
"""


def test_importing_the_reader_does_not_import_datetime():
    assert run_python(NO_DATETIME).stdout.split() == ["[]"]


@needs_subinterpreters
def test_importing_the_reader_in_an_isolated_interpreter_does_not_import_datetime():
    assert run(NO_DATETIME, isolated=True).split() == ["[]"]
