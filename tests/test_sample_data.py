"""The committed sample files are what make_sample_data.py writes."""

import pytest

from probewell_helpers import DATA, SAMPLES, named_outcome

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")
pytest.importorskip("openpyxl")
pytest.importorskip("xlwt")

import make_sample_data  # noqa: E402


def test_samples_are_those_the_script_writes(tmp_path):
    make_sample_data.main([str(tmp_path)])
    names = sorted(p.name for p in tmp_path.iterdir())
    assert names == sorted(SAMPLES) == sorted(p.name for p in DATA.iterdir() if p.is_file())
    for name in names:
        made, committed = tmp_path / name, DATA / name
        if name in make_sample_data.TEXT:
            assert made.read_bytes() == committed.read_bytes(), name
        else:
            # Workbook writers and zlib may change their bytes from one
            # version to the next; what is read from the files may not.
            for fn in (pw.getfiletype, pw.inspectFile):
                assert named_outcome(fn, str(made)) == named_outcome(fn, str(committed)), (name, fn)
