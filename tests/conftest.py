import pathlib

import pytest

pytest.register_assert_rewrite('recording')

from recording import Rig, fresh_module  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.fixture(scope='session')
def cppmod():
    return pytest.importorskip('tarsel.vindra.util.graftery')


@pytest.fixture(scope='session')
def pymod():
    """The plain-Python transcription of the workshop (the test oracle)."""
    return fresh_module('pygraftery', ROOT / 'tests' / 'pygraftery.py')


@pytest.fixture(params=['cpp', 'py'])
def mod(request):
    return request.getfixturevalue(request.param + 'mod')


@pytest.fixture
def rig(mod):
    r = Rig(mod)
    yield r
    r.restore()
