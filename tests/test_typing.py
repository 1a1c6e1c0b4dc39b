"""The type stubs: they agree with the modules at run time, and the README's
Python examples type-check against them.  Needs the `typecheck` extra."""
import os
import re
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

pytest.importorskip("mypy")
pytest.importorskip("tarsel.vindra.util.graftery")

import tarsel  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
CHECKED = ["tarsel.vindra.util.graftery", "tarsel.vindra.datareader.probewell",
           "tarsel.vindra.vindraconst", "tarsel.vindra.vindrarecords",
           "tarsel.vindra.modelengine", "vindra.datareader.excelsource",
           "ravelkit.excelutils"]


def mypy_env():
    """The environment for mypy: an installed package is found through its
    py.typed marker; one run from the source tree (an editable install) is
    found through MYPYPATH."""
    env = dict(os.environ)
    env.pop("MYPYPATH", None)
    here = Path(tarsel.__file__).resolve().parent.parent
    installed = {Path(sysconfig.get_paths()[k]).resolve() for k in ("purelib", "platlib")}
    if here not in installed:
        env["MYPYPATH"] = str(here)
    return env


@pytest.fixture(scope="session")
def mypy(tmp_path_factory):
    """Run mypy on files; give its report.  The runs share one cache."""
    cache = tmp_path_factory.mktemp("mypy-cache")
    config = cache / "mypy.ini"      # mypy's defaults, whatever the machine has
    config.write_text("[mypy]\n")

    def run(*files):
        proc = subprocess.run(
            [sys.executable, "-m", "mypy", "--cache-dir", str(cache), "--no-error-summary",
             "--show-error-codes", "--config-file", str(config), *map(str, files)],
            env=mypy_env(), cwd=files[0].parent, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)
        return proc.returncode, proc.stdout
    return run


def readme_blocks(text):
    """The ```python blocks of a README, each as (first line number, source)."""
    return [(text.count("\n", 0, m.start(1)) + 1, m.group(1))
            for m in re.finditer(r"^```python[ \t]*\n(.*?)^```", text, re.M | re.S)]


def write_blocks(text, folder):
    """One module per block, padded so that mypy's line numbers are the
    README's own."""
    files = []
    for line, source in readme_blocks(text):
        path = folder / "README_line{0}.py".format(line)
        path.write_text("\n" * (line - 1) + source, encoding="utf-8")
        files.append(path)
    return files


def test_stubs_agree_with_the_modules():
    proc = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "--allowlist",
         str(ROOT / "tests" / "stubtest_allowlist.txt"), *CHECKED],
        env=mypy_env(), cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True)
    assert proc.returncode == 0, proc.stdout


def test_readme_examples_typecheck(mypy, tmp_path):
    files = write_blocks(README.read_text(encoding="utf-8"), tmp_path)
    assert files, "the README has no ```python block"
    code, report = mypy(*files)
    assert code == 0, report


def test_typo_in_a_readme_example_is_reported(mypy, tmp_path):
    text = README.read_text(encoding="utf-8")
    call = re.search(r"^\w+\.addLayer\(", text, re.M)
    assert call, "no workshop call w.addLayer(...) left in the README's examples"
    line = text.count("\n", 0, call.start()) + 1
    typo = text[:call.start()] + text[call.start():].replace(".addLayer(", ".addLayr(", 1)
    code, report = mypy(*write_blocks(typo, tmp_path))
    assert code == 1
    assert re.search(r'README_line\d+\.py:{0}: error: "graftery" has no attribute "addLayr"'
                     .format(line), report), report


# Uses of the stubs, each with the one error mypy must report (a pattern), or
# none ("").
API_CASES = {
    "result shapes": ("""
        from typing_extensions import assert_type
        from tarsel.vindra.datareader import probewell
        from tarsel.vindra.datareader.probewell import (
            FileType, Inspection, TextInspection, WorkbookInspection)
        from vindra.datareader.excelsource import RangeAnalysis

        assert_type(probewell.inspectFile("a.csv", "csv"), TextInspection)
        assert_type(probewell.inspectFile("a.xls", "unknown"), TextInspection)
        assert_type(probewell.inspectFile("a.xlsx", "xlsx"), WorkbookInspection)
        assert_type(probewell.inspectFile("a.xlsx", "xlsx", "Sheet1!A1:B2"), RangeAnalysis)
        assert_type(probewell.inspectFile("a.dat"), Inspection)
        kind: FileType = "unknown spreadsheet"
        book = probewell.inspectFile("a.xlsx", "xlsx")
        for arange, rows, titled, titles in book[1:]:
            assert_type(rows, int)
        """, ""),
    "engine protocol": ("""
        from tarsel.vindra.modelengine import ModelEngine
        from tarsel.vindra.util.graftery import graftery

        graftery(ModelEngine())
        graftery(None)
        graftery(object())
        """, r'incompatible type "object"; expected "(Engine \| None|Optional\[Engine\])"'),
    "type strings": ("""
        from tarsel.vindra.datareader.probewell import FileType

        kind: FileType = "xlsm"
        """, r'Incompatible types in assignment \(expression has type "Literal\[\'xlsm\'\]"'),
}


@pytest.mark.parametrize("case", API_CASES)
def test_stubs_in_use(mypy, tmp_path, case):
    source, expected = API_CASES[case]
    path = tmp_path / "use.py"
    path.write_text(textwrap.dedent(source), encoding="utf-8")
    code, report = mypy(path)
    if expected:
        assert code == 1 and re.search(expected, report) and report.count("error:") == 1, report
    else:
        assert code == 0, report
