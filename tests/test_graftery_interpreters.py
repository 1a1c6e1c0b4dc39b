"""Each interpreter imports its own workshop module: it works in a legacy and
in an isolated sub-interpreter (one with its own GIL), and `newfactory`
changed in one interpreter is seen in no other."""
import os
import sys
import textwrap

import pytest

graftery = pytest.importorskip('tarsel.vindra.util.graftery')

if sys.version_info[:2] == (3, 12):
    import _xxsubinterpreters as interpreters

    def create(isolated):
        return interpreters.create(isolated=isolated)

    def run(interp, script):
        interpreters.run_string(interp, script)     # raises on failure
elif sys.version_info[:2] >= (3, 13):
    interpreters = pytest.importorskip('_interpreters')

    def create(isolated):
        return interpreters.create('isolated' if isolated else 'legacy')

    def run(interp, script):
        failure = interpreters.run_string(interp, script)
        assert failure is None, failure
else:
    pytest.skip('sub-interpreters are driven from Python from 3.12 on', allow_module_level=True)

# Run in a sub-interpreter: one workshop call on each path, the setting as
# the interpreter sees it written to `fd`.
SCRIPT = '''
import os
from tarsel.vindra.util import graftery

class Engine:
    def __init__(self):
        self.calls = []
    def modifyModel(self, record, code):
        self.calls.append(type(record).__name__)
    class mainModel:
        @staticmethod
        def deleteLayer(index, style):
            return 'delegated'

w = graftery.graftery(Engine())
seen = [repr(graftery.newfactory), w.deleteLayer()]
graftery.newfactory = {setting!r}
w.deleteLayer()
seen += [repr(graftery.newfactory)] + w.driver.calls
os.write({fd}, ' '.join(map(str, seen)).encode())
'''


def run_script(interp, setting):
    read, write = os.pipe()
    try:
        run(interp, SCRIPT.format(setting=setting, fd=write))
        os.close(write)
        write = None
        return os.read(read, 1000).decode().split()
    finally:
        os.close(read)
        if write is not None:
            os.close(write)


@pytest.mark.parametrize('isolated', [False, True], ids=['legacy', 'isolated'])
def test_workshop_in_a_sub_interpreter(isolated):
    first, second = create(isolated), create(isolated)
    try:
        assert run_script(first, 0) == ['4', 'delegated', '0', 'LayerData']
        # The other interpreter and the main one keep their own setting.
        assert run_script(second, None) == ['4', 'delegated', 'None', 'LayerData']
        assert run_script(first, 0) == ['0', 'None', '0', 'LayerData', 'LayerData']
    finally:
        interpreters.destroy(first)
        interpreters.destroy(second)
    assert graftery.newfactory == 4
