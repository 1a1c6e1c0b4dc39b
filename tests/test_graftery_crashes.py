"""Ordinary Python that once brought the interpreter down through the
workshop's fast paths: each script runs in a child process, once on the
native module and once on the plain-Python transcription, and both must
finish and print the same lines.  A crash shows as a failed test with the
child's exit status and output, not as the end of the suite."""
import pathlib
import subprocess
import sys
import textwrap

import pytest

graftery = pytest.importorskip('tarsel.vindra.util.graftery')

TESTS = pathlib.Path(__file__).resolve().parent

# Each script finds the module under test as `G`.
PRELUDE = '''
import sys
sys.path.insert(0, {tests!r})
if sys.argv[1] == 'py':
    from recording import fresh_module
    G = fresh_module('pygraftery', {tests!r} + '/pygraftery.py')
else:
    from tarsel.vindra.util import graftery as G
'''

SCRIPTS = {
    # A key whose __eq__ re-enters the workshop with another `C` in place:
    # what that inner call finds must not be kept for the outer holder,
    # and nothing kept may outlive the holder's own reference.
    'constant found during a re-entrant look-up': '''
        import types
        class E:
            def modifyModel(self, r, c): return c
        w = G.graftery(E()); c1 = types.ModuleType('c1'); ns2 = types.SimpleNamespace(ADDNODE='ns2')
        class K:
            armed = False
            def __hash__(self): return hash("ADDNODE")
            def __eq__(self, o):
                if K.armed: K.armed = False; G.C = ns2; w.addNode(); G.C = c1
                return False
        vars(c1)[K()] = 0; c1.ADDNODE = 'c1-' + str(id(c1)); K.armed = True
        G.C = c1; print(w.addNode().startswith('c1-'))
        G.C = ns2; print(w.addNode())
        c1.ADDNODE = 0; print(w.addNode())
    ''',
    # The instance dict is where the instance's own class puts it: after a
    # list's fields here, not at the workshop's offset.
    'subclass with a built-in base': '''
        class E:
            def modifyModel(self, r, c): return 'ok'
        class M(list, G.graftery): pass
        m = M([1]); m.driver = E(); print(m.addNode(), list(m))
        class T(tuple, G.graftery): pass
        t = T((1, 2)); t.driver = E(); print(t.addNode(), tuple(t))
        class D(dict, G.graftery): pass
        d = D(a=1); d.driver = E(); print(d.addNode(), d)
        class I(int, G.graftery): pass
        i = I(7); i.driver = E(); print(i.addNode(), int(i))
    ''',
    # Freed one after another, not by a recursion per workshop.
    'long chain of workshops freed': '''
        w = None
        for i in range(300_000): w = G.graftery(w)
        del w; print('freed')
        class Sub(G.graftery): pass
        w = None
        for i in range(300_000): w = Sub(w)
        del w; print('freed')
    ''',
    # Every call looks the constant up as the plain class does, so a key
    # colliding with the constant's name (put in first, so that it is met
    # first) is compared at every call; the same for `C` among the module's
    # names.  (How often exactly is not compared: the interpreter's own
    # look-ups sometimes compare twice.  Nor are keys in an instance dict or
    # a plain object's: from 3.11 on, the plain class's specialised loads
    # compare them or not by what ran before.)
    'colliding keys compared at every call': '''
        import types
        class E:
            def modifyModel(self, r, c): return c
        calls = []
        class K:
            def __init__(self, name): self.name = name
            def __hash__(self): return hash(self.name)
            def __eq__(self, o): calls.append(self.name); return False
        def each_call_compares(name):
            seen = []
            for i in range(4):
                calls.clear(); w.addNode(); seen.append(name in calls)
            print(name, seen)
        consts = types.ModuleType('consts'); vars(consts)[K('ADDNODE')] = 0; consts.ADDNODE = 'a'
        saved = G.C; G.C = consts
        try:
            w = G.graftery(E())
            each_call_compares('ADDNODE')
            del G.C; vars(G)[K('C')] = 0; G.C = consts
            each_call_compares('C')
        finally:
            G.C = saved
            for k in [k for k in vars(G) if isinstance(k, K)]: del vars(G)[k]
    ''',
}


def builtin_bases_allowed(mod):
    """Whether a class may derive from the workshop and a built-in type: not
    where the workshop keeps its dict at an offset of its own (the build on
    the public API alone, on 3.12)."""
    try:
        type('WithList', (list, mod.graftery), {})
    except TypeError:
        return False
    return True


def run_script(body, which):
    script = PRELUDE.format(tests=str(TESTS)) + textwrap.dedent(body)
    return subprocess.run([sys.executable, '-c', script, which], capture_output=True, text=True,
                          timeout=300)


@pytest.mark.parametrize('name', sorted(SCRIPTS))
def test_native_matches_the_transcription_without_crashing(name):
    if name == 'subclass with a built-in base' and not builtin_bases_allowed(graftery):
        pytest.skip('the build on the public API alone keeps the dict at an offset of its own')
    expected = run_script(SCRIPTS[name], 'py')
    assert expected.returncode == 0, expected.stderr
    got = run_script(SCRIPTS[name], 'cpp')
    assert got.returncode == 0, 'exit status %d\n%s' % (got.returncode, got.stderr[-3000:])
    assert got.stdout == expected.stdout
