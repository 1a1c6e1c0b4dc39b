"""vindra-demo's command line: --svg -, negative inputs, --version, and a
message instead of a traceback for every bad argument or output."""

import os
import subprocess
import sys

import pytest

pytest.importorskip("tarsel.vindra.util.graftery")
from tarsel.vindra import demo, modeldraw  # noqa: E402

COMMAND = [sys.executable, "-m", "tarsel.vindra.demo"]


def test_negative_inputs(capsys):
    assert demo.main(["--inputs", "180", "-6e1"]) == 0
    assert capsys.readouterr().out.endswith("outputs for [180.0, -60.0]: %r\n" % (
        demo.build()[0].evaluate([180.0, -60.0]),))
    assert demo.main(["--inp", "-.5", "-1"]) == 0  # a prefix of the option, as argparse allows
    assert "outputs for [-0.5, -1.0]" in capsys.readouterr().out


@pytest.mark.parametrize("args, message", [
    (["--inputs", "180", "inf"], "argument --inputs: 'inf' is not a finite number"),
    (["--inputs", "-nan", "1"], "argument --inputs: '-nan' is not a finite number"),
    (["--inputs", "180", "x"], "argument --inputs: 'x' is not a number"),
    (["--inputs", "180"], "argument --inputs: expected 2 arguments"),
    (["--svg", "-", "--dot"], "--svg - writes the drawing to standard output: it does not go with --dot or --inputs"),
])
def test_bad_arguments_get_a_message(capsys, args, message):
    with pytest.raises(SystemExit) as info:
        demo.main(args)
    assert info.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == "vindra-demo: error: " + message


@pytest.mark.skipif(modeldraw.dot_program() is None, reason="Graphviz's dot is not installed")
def test_svg_to_standard_output(tmp_path):
    proc = subprocess.run(COMMAND + ["--svg", "-"], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0 and proc.stderr == ""
    assert proc.stdout.lstrip().startswith("<?xml") and "<svg" in proc.stdout and "<model" not in proc.stdout
    assert os.listdir(tmp_path) == []


def test_svg_to_standard_output_without_dot(capsys, monkeypatch):
    monkeypatch.setattr(modeldraw, "dot_program", lambda: None)
    assert demo.main(["--svg", "-"]) == 1
    out, err = capsys.readouterr()
    assert out == "" and err.startswith("vindra-demo: Graphviz's dot program is not installed")


@pytest.mark.parametrize("dot", [True, False])
def test_a_file_that_cannot_be_written(capsys, monkeypatch, dot):
    if not dot:
        monkeypatch.setattr(modeldraw, "dot_program", lambda: None)
    elif modeldraw.dot_program() is None:
        pytest.skip("Graphviz's dot is not installed")
    assert demo.main(["--svg", "/no/such/dir/x.svg"]) == 1
    written = "/no/such/dir/x.svg" if dot else "/no/such/dir/x.gv"
    assert capsys.readouterr().err == "vindra-demo: cannot write {0}: No such file or directory\n".format(written)


def test_full_disk_and_version():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with open("/dev/full", "w") as full:
        proc = subprocess.run(COMMAND, stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
    assert (proc.returncode, proc.stderr) == (1, "vindra-demo: cannot write the output: No space left on device\n")
    from tarsel import vindra

    proc = subprocess.run(COMMAND + ["--version"], capture_output=True, text=True, timeout=120)
    assert (proc.returncode, proc.stdout) == (0, "vindra-demo {0}\n".format(vindra.__version__))
