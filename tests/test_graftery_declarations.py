"""The workshop's table of operations and its bodies cannot drift apart: a
row changed without its body, or a call of one of the workshop's own
operations that its row does not bind, stops the build.  The sources are
compiled with such changes planted, and the compiler must refuse each,
naming the check that caught it."""
import os
import pathlib
import shutil
import subprocess
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMPILER = os.environ.get('CXX') or shutil.which('g++') or shutil.which('clang++')
INCLUDE = sysconfig.get_paths()['include']

pytestmark = [
    pytest.mark.build_independent,
    pytest.mark.skipif(not COMPILER or not os.path.exists(os.path.join(INCLUDE, 'Python.h')),
                       reason='needs a C++ compiler and the interpreter headers'),
]

ADD_LAYER_LAST = '''{"style", "0"},
                 {"layerdata", "None"}}},
     .doc = "Add a layer in the network.",'''
ADD_LAYER_NAME = '''{.name = "addLayer",
     .params = {{{"name", "''"},'''

# (what is planted, the text replaced in optable.hpp, its replacement, the
# check that must refuse it)
PLANTED = [
    ('a parameter added to a row, not to its body', ADD_LAYER_LAST,
     ADD_LAYER_LAST.replace('{"layerdata", "None"}', '{"layerdata", "None"}, {"stage", "False"}'),
     'the parameters named here differ from the row of Op::addLayer in kOps'),
    ('a parameter made required that a call of the operation does not give', ADD_LAYER_NAME,
     ADD_LAYER_NAME.replace('''{"name", "''"}''', '{"name", nullptr}'),
     "a call that the callee's row does not bind"),
]


def test_planted_mismatches_stop_the_build(tmp_path):
    # Both planted in one compilation: the compiler reports every failed
    # check of a file, so each refusal must appear.
    for part in ('common', 'graftery'):
        shutil.copytree(ROOT / 'extensions' / part, tmp_path / part)
    table = tmp_path / 'graftery' / 'optable.hpp'
    text = table.read_text()
    for what, old, new, _ in PLANTED:
        assert text.count(old) == 1, 'the row to plant %s in has changed' % what
        text = text.replace(old, new)
    table.write_text(text)
    res = subprocess.run([COMPILER, '-std=c++20', '-fsyntax-only', '-I', str(tmp_path / 'common'),
                          '-I', INCLUDE, str(tmp_path / 'graftery' / 'layers.cpp')],
                         capture_output=True, text=True)
    assert res.returncode != 0
    for what, _, _, refusal in PLANTED:
        assert refusal in res.stderr, (what, res.stderr[-2000:])
