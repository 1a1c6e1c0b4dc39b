"""Both modules driven from many threads at once.

The reader releases the interpreter's lock while it scans a block, so
threads inspecting the same and different files really overlap; each must
get the single-threaded result.  The workshop shares one module setting
and one constants module among all its workshops: threads drive one shared
workshop while another thread flips the setting and swaps the constants
module for an equal copy.  Nothing may crash (the sanitizer build runs these
too), and an operation that reads the setting once makes exactly the calls of
one of its two single-threaded runs.  Every test is bounded in time.
"""
import sys
import threading
import time

import pytest

from probewell_helpers import needs_utf8_default
from recording import Rec, RecordType, constants, RECORD_NAMES
from test_graftery_differential import base_script

pw = pytest.importorskip('tarsel.vindra.datareader.probewell')

SECONDS = 1.5


@pytest.fixture
def busy_switching():
    """Hand the interpreter's lock from thread to thread as often as it can."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def run_threads(targets):
    """Runs the callables in threads started together; re-raises the first
    failure of any of them."""
    errors = []
    barrier = threading.Barrier(len(targets))

    def body(fn):
        try:
            barrier.wait()
            fn()
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)
    threads = [threading.Thread(target=body, args=(fn,)) for fn in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not any(t.is_alive() for t in threads)
    if errors:
        raise errors[0]


# --- the reader ----------------------------------------------------------------------


@pytest.fixture(scope='module')
def large_files(tmp_path_factory):
    d = tmp_path_factory.mktemp('threads')
    specs = {
        'titled.csv': 'a;b;c\n' + '1,5;é€;2\r\n' * 120_000,
        'numeric.txt': '1\t2\t3\n' + '4\t5\t6\n' * 150_000 + '7\t8',
        'mixed.csv': '\ufeff1;2\n' + ('x' * 3000 + '\r') * 400 + '😀;\n' * 80_000,
    }
    paths = []
    for name, text in specs.items():
        p = d / name
        p.write_bytes(text.encode('utf-8'))
        paths.append((str(p), 'txt' if name.endswith('.txt') else 'csv'))
    bad = d / 'bad.csv'
    bad.write_bytes(b'1;2\n' * 200_000 + b'\xff\n')
    paths.append((str(bad), 'csv'))
    return paths


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:  # noqa: BLE001 - compared by class
        return type(e)


@needs_utf8_default
def test_many_threads_inspecting_the_same_and_different_files(large_files, busy_switching):
    calls = []
    for path, ftype in large_files:
        calls.append((pw.inspectFile, path, ftype))
        calls.append((pw.inspectFile, path, ftype, '', True))
        for kernel in pw._kernels():
            calls.append((pw._inspect_native, path, ftype, False, kernel))
    expected = [outcome(*c) for c in calls]
    assert expected[-1] is UnicodeDecodeError
    deadline = time.monotonic() + SECONDS

    def worker(offset):
        def run():
            rounds = 0
            while not rounds or time.monotonic() < deadline:
                for i in range(len(calls)):
                    k = (i + offset) % len(calls)   # each thread in its own order
                    assert outcome(*calls[k]) == expected[k], calls[k]
                rounds += 1
        return run
    run_threads([worker(i * 3) for i in range(8)])


# --- the workshop ------------------------------------------------------------------------


class PerThread:
    """One object seen by every thread that stands, in each thread, for that
    thread's own recorder: attribute reads and writes, calls and isinstance
    checks go to it.  A thread's log then holds only that thread's steps."""

    def __init__(self, local, name):
        object.__setattr__(self, '_local', local)
        object.__setattr__(self, '_name', name)

    def _target(self):
        return getattr(object.__getattribute__(self, '_local'), object.__getattribute__(self, '_name'))

    def __getattr__(self, name):
        return getattr(self._target(), name)

    def __setattr__(self, name, value):
        setattr(self._target(), name, value)

    def __call__(self, *args, **kwargs):
        return self._target()(*args, **kwargs)

    def __instancecheck__(self, obj):
        return isinstance(obj, self._target())

    def __bool__(self):
        return bool(self._target())


class ThreadRig:
    """The workshop module fitted with per-thread recorders, one shared
    workshop, and per-thread logs."""

    def __init__(self, mod):
        from recording import Log
        self.mod = mod
        self.local = threading.local()
        self.Log = Log
        self.saved = {n: vars(mod)[n] for n in ('newfactory', 'C') + RECORD_NAMES}
        self.C = PerThread(self.local, 'C')
        self.C_copy = PerThread(self.local, 'C')
        mod.C = self.C
        for name in RECORD_NAMES:
            setattr(mod, name, PerThread(self.local, name))
        self.w = mod.graftery(PerThread(self.local, 'driver'))

    def enter(self):
        """Fits the calling thread with its log and recorders."""
        log = self.Log()
        loc = self.local
        loc.log = log
        loc.C = constants(log)
        for name in RECORD_NAMES:
            setattr(loc, name, RecordType(log, name))
        loc.driver = Rec(log, 'driver')
        self.reset()
        return log

    def reset(self):
        """A fresh log and script for the next operation of this thread."""
        self.local.log.clear()
        base_script(self, lambda name: 'C.' + name)

    @property
    def log(self):          # for base_script
        return self.local.log

    def restore(self):
        for n, v in self.saved.items():
            setattr(self.mod, n, v)


# Operations that read the setting once, with arguments that reach the engine.
SINGLE_READ = [
    ('reinitModel', ()), ('modelXML', ()), ('setOutputParams', ('y', 'SIG', 1)),
    ('setOutputParams', ()), ('deleteNode', (3, 5)), ('moveNode', (1, 2, 3, 4, 5, 6)),
    ('mergeNode', (1, 2, 3, 4, 0, 1)), ('addLink', (1, 2, 3, 4, 'n', 5, 6, 7.5)),
    ('deleteLink', (1, 2, 3, 4, 5, 6)), ('deleteLayer', (5, 1)),
]
MULTI_READ = [('connectLayer', (2, 0, 1, 1, True)), ('normalizeInputs', ([(1.0, 2.0), (3.0, 4.0)], -1, True)),
              ('normalizeOutputs', ([(1.0, 2.0), (3.0, 4.0)], -1, True)), ('addInput', (1, 'x', '', True)),
              ('isolateInput', (1,))]  # and its deleteLink calls read it again


def test_shared_workshop_while_the_setting_and_constants_change(cppmod, busy_switching):
    r = ThreadRig(cppmod)
    try:
        expected = {}
        log = r.enter()
        for factory in (4, 0):
            cppmod.newfactory = factory
            for name, args in SINGLE_READ:
                r.reset()
                getattr(r.w, name)(*args)
                expected.setdefault((name, args), []).append(list(log.events))
        for name, args in SINGLE_READ:
            assert expected[name, args][0] != expected[name, args][1], name
        deadline = time.monotonic() + SECONDS
        seen = {}

        def flipper():
            n = 0
            while time.monotonic() < deadline:
                n += 1
                cppmod.newfactory = n % 2 * 4
                cppmod.C = r.C_copy if n % 3 else r.C

        def worker(offset):
            def run():
                log = r.enter()
                k = offset
                while time.monotonic() < deadline:
                    name, args = SINGLE_READ[k % len(SINGLE_READ)]
                    r.reset()
                    getattr(r.w, name)(*args)
                    runs = expected[name, args]
                    assert log.events in runs, (name, log.events)
                    seen[runs.index(log.events), name] = True
                    name, args = MULTI_READ[k % len(MULTI_READ)]
                    getattr(r.w, name)(*args)      # may mix both paths; must not fail
                    k += 1
            return run
        run_threads([flipper] + [worker(i) for i in range(4)])
        # both paths were taken under the flipping
        assert {path for path, _ in seen} == {0, 1}
    finally:
        r.restore()


def test_shared_workshop_on_the_reference_engine(cppmod, busy_switching):
    """A real engine, edited from several threads while the setting flips:
    the engine's own errors are allowed (its model changes under each
    thread's feet, and an operation that reads the setting twice may ask the
    engine for what only its main model has), crashes and sanitizer reports
    are not."""
    from tarsel.vindra.modelengine import ModelEngine
    saved = cppmod.newfactory, cppmod.C
    import types
    C_copy = types.ModuleType(cppmod.C.__name__)
    vars(C_copy).update(vars(cppmod.C))
    engine = ModelEngine(name='threads')
    w = cppmod.graftery(engine)
    w.addLayer('in', 0, 0, activfunc='')
    w.addLayer('hidden', 1, 3, value=0.0)
    w.addLayer('out', 2, 1, activfunc='LINEAR')
    deadline = time.monotonic() + SECONDS
    ops = [
        lambda: w.addInput(name='x', connect=True), lambda: w.connectLayer(2, withBias=1, named=1),
        lambda: w.normalizeInputs([(1.0, 2.0)], addlayer=False), lambda: w.normalizeOutputs([(1.0, 2.0)]),
        lambda: w.modelXML(), lambda: w.isolateInput(0), lambda: w.addNode(1), lambda: w.deleteNode(1, 0),
        lambda: w.addLink(1, 0, 2, 0), lambda: w.deleteLink(1, 0, 2, 0), lambda: w.reinitModel(),
        lambda: w.nodeSynapseList(1, 0), lambda: w.setOutputParams('y', 'TANH'), lambda: w.compactModel(),
    ]

    def flipper():
        n = 0
        while time.monotonic() < deadline:
            n += 1
            cppmod.newfactory = n % 2 * 4
            cppmod.C = C_copy if n % 3 else saved[1]

    # The engine iterating its tables while another thread edits them.
    engine_errors = (IndexError, KeyError, ValueError, TypeError, ZeroDivisionError, AttributeError, RuntimeError)

    def worker(offset):
        def run():
            k = offset
            while time.monotonic() < deadline:
                try:
                    ops[k % len(ops)]()
                except engine_errors:
                    pass
                k += 1
        return run
    try:
        run_threads([flipper] + [worker(i * 5) for i in range(4)])
    finally:
        cppmod.newfactory, cppmod.C = saved
    # The unsynchronised edits may have left this engine's model inconsistent
    # (a link to a layer it no longer lists), so its export may fail with the
    # engine's own error; the workshop must still work, on it and on a new one.
    try:
        assert isinstance(w.modelXML(), str)
    except engine_errors:
        pass
    w.driver = ModelEngine(name='after')
    w.addLayer('in', 0, 0, activfunc='')
    w.addLayer('out', 1, 1, activfunc='LINEAR')
    w.connectLayer(1, withBias=1, named=1)
    assert isinstance(w.modelXML(), str)
