"""The committed sample files are what make_sample_data.py writes."""

from __future__ import annotations

import pytest

from probewell_helpers import DATA, SAMPLES

pytest.importorskip("openpyxl")
pytest.importorskip("xlwt")

import make_sample_data  # noqa: E402


def test_samples_are_those_the_script_writes():
    written = make_sample_data.samples()
    assert sorted(written) == sorted(SAMPLES)
    committed = sorted(p.name for p in DATA.iterdir() if p.is_file())
    assert committed == sorted(written)
    for name, data in written.items():
        assert (DATA / name).read_bytes() == data, name
