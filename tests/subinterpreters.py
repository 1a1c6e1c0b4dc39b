"""Running code in a sub-interpreter of this process, legacy or isolated.

The interpreter's own module for it is private and changes between versions:
``_xxsubinterpreters`` on 3.12 and ``_interpreters`` on 3.13.  ``run`` hides
the difference: it runs a script in a new interpreter of the given kind and
gives back what the script printed, or raises ``SubinterpreterError`` with
the traceback printed inside.  ``needs_subinterpreters`` skips a test where
neither module is there.
"""
import os
import sys
import tempfile
import textwrap

import pytest

try:
    import _interpreters as _api              # 3.13
except ImportError:
    try:
        import _xxsubinterpreters as _api     # 3.12
    except ImportError:
        _api = None

needs_subinterpreters = pytest.mark.skipif(
    _api is None or sys.version_info < (3, 12),
    reason='no sub-interpreters with their own lock before 3.12')

# The script's output goes to a file: the interpreters share no objects.
_WRAPPER = '''
import io, sys, traceback
_out = io.StringIO()
_ok = True
sys.stdout = _out
try:
{body}
except BaseException:
    _ok = False
    traceback.print_exc(file=_out)
finally:
    sys.stdout = sys.__stdout__
    with open({path!r}, "w", encoding="utf-8") as _f:
        _f.write(("ok\\n" if _ok else "error\\n") + _out.getvalue())
'''


class SubinterpreterError(AssertionError):
    pass


def _create(isolated):
    if sys.version_info >= (3, 13):
        return _api.create('isolated' if isolated else 'legacy')
    return _api.create(isolated=isolated)


def run(code, isolated=True):
    """Runs `code` in a new sub-interpreter; returns what it printed."""
    fd, path = tempfile.mkstemp(suffix='.out')
    os.close(fd)
    body = textwrap.indent(textwrap.dedent(code), '    ')
    interp = _create(isolated)
    try:
        failure = _api.run_string(interp, _WRAPPER.format(body=body, path=path))
        with open(path, encoding='utf-8') as f:
            status, _, text = f.read().partition('\n')
    finally:
        _api.destroy(interp)
        os.remove(path)
    if failure is not None or status != 'ok':
        raise SubinterpreterError('%s\n%s' % (failure or '', text))
    return text
