"""Random calls of every class attribute of the workshop against the
plain-Python transcription: random and hostile arguments, positional and
keyword forms, both settings and one whose truth test raises, engines that
fail at a chosen step, subclasses and instance attributes standing in for the
operations called through the instance.  Both must make the same engine
calls, truth tests and record builds, and give the same result or raise the
same exception class.

Arguments are drawn as descriptions and built afresh for each module, bound
to that module's log, so that the two runs share nothing but the draw.
"""
import inspect

import pytest

from recording import Raise, Rec, Rig, show_call

hypothesis = pytest.importorskip('hypothesis')
from hypothesis import given, note, strategies as st  # noqa: E402

from test_graftery_differential import base_script  # noqa: E402

import pygraftery  # noqa: E402

NAMES = [n for n in vars(pygraftery.graftery) if not n.startswith('__') or n == '__init__']
PARAMS = {n: list(inspect.signature(getattr(pygraftery.graftery, n)).parameters.values())[1:]
          for n in NAMES}
CALLEES = ['addNode', 'addSynapse', 'addLink', 'deleteLink', 'addLayer', 'normalizeInputs',
           'normalizeOutputs']
RECORD_ATTRS = dict(layerIndex=1, nodeindex=2, stylePos=3, originlayer=4, originindex=5,
                    targetlayer=6, targetindex=7, style=8, name='rn', inputbool=0, outputbool=1,
                    index=9, value=9.5)
DUNDERS = ['__bool__', '__index__', '__eq__', '__ne__', '__lt__', '__le__', '__len__', '__iter__',
           '__getitem__', '__float__']
EVENT_BUDGET = 3000     # a huge count drawn for a loop stops at the same step in both


class Hostile(Exception):
    """Raised by the argument objects' operations."""


class Injected(Exception):
    """Raised by the engine at the chosen step."""


def hostile_type(dunder):
    def boom(self, *args):
        self.log.add('hostile %s.%s' % (self.label, dunder))
        raise Hostile(dunder)
    ns = {dunder: boom, '__repr__': lambda self: '<%s>' % self.label,
          '__init__': lambda self, log, label: self.__dict__.update(log=log, label=label)}
    if dunder == '__eq__':
        ns['__hash__'] = lambda self: 1
    return type('Bad' + dunder.strip('_'), (), ns)


HOSTILE = {d: hostile_type(d) for d in DUNDERS}

# --- what may be drawn ---------------------------------------------------------

ints = st.one_of(st.integers(-3, 5), st.integers(), st.integers(-2 ** 200, 2 ** 200),
                 st.sampled_from([2 ** 31, -2 ** 31 - 1, 2 ** 63, -2 ** 63 - 1, 2 ** 64, 10 ** 300]))
floats = st.floats(allow_nan=True, allow_infinity=True)
texts = st.text(st.characters(blacklist_categories=('Cs',)), max_size=6)
plain = st.one_of(ints.map(lambda v: ('v', v)), floats.map(lambda v: ('v', v)),
                  texts.map(lambda v: ('v', v)),
                  st.sampled_from([('v', None), ('v', 0), ('v', 0.0), ('v', ''), ('v', True),
                                   ('v', False), ('empty',), ('falsy',)]))
records = st.one_of(st.just(('rec', None)), st.sampled_from(sorted(RECORD_ATTRS)).map(lambda a: ('rec', a)))
hostile = st.sampled_from(DUNDERS).map(lambda d: ('hostile', d))
scalar = st.one_of(plain, records, hostile)
pair = st.one_of(st.tuples(scalar, scalar).map(lambda t: ('tuple',) + t), scalar)
# Sequences: normalizers (pairs), lists of layer records, or anything above.
value = st.one_of(scalar, st.lists(pair, max_size=3).map(lambda items: ('list',) + tuple(items)),
                  st.tuples(scalar, scalar).map(lambda t: ('tuple',) + t))


@st.composite
def call(draw):
    name = draw(st.sampled_from(NAMES))
    args, kwargs = [], {}
    positional = True
    for p in PARAMS[name]:
        choices = ['pos', 'kw'] if p.default is p.empty else ['pos', 'kw', 'omit']
        how = draw(st.sampled_from(choices))
        if how == 'pos' and not positional:
            how = 'kw'
        if how == 'omit':
            positional = False
            continue
        v = draw(value)
        if (name, p.name) == ('addLayer', 'length') and v[0] == 'v' and type(v[1]) is int and v[1] >= 2 ** 63:
            v = ('v', 2 ** 63 - 1)      # see test_count_beyond_the_machine_word_is_refused
        if how == 'pos':
            args.append(v)
        else:
            positional = False
            kwargs[p.name] = v
    # now and then a call the interpreter refuses
    bad = draw(st.sampled_from([None] * 12 + ['surplus', 'unknown', 'twice', 'missing']))
    if bad == 'surplus':
        args = args + [('v', 1)] * (len(PARAMS[name]) + 1 - len(args))
        kwargs = {}
    elif bad == 'unknown':
        kwargs['nosuch'] = ('v', 1)
    elif bad == 'twice' and PARAMS[name]:
        args = [('v', 1)]
        kwargs = {PARAMS[name][0].name: ('v', 2)}
    elif bad == 'missing':
        required = [p.name for p in PARAMS[name] if p.default is p.empty]
        if required:
            args, kwargs = [], {}
    return name, tuple(args), kwargs


@st.composite
def scenario(draw):
    calls = draw(st.lists(st.tuples(call(), st.sampled_from(['true', 'zero', 'raises'])),
                          min_size=1, max_size=3))
    how = draw(st.sampled_from(['direct', 'subclass', 'instance', 'spy']))
    overridden = draw(st.lists(st.sampled_from(CALLEES), unique=True, max_size=3))
    stub = draw(st.booleans())        # the override answers itself, or runs the workshop's own
    fail_at = draw(st.one_of(st.none(), st.integers(0, 40)))
    return calls, how, overridden, stub, fail_at


# --- one run -----------------------------------------------------------------------


def play(r, name, args, kwargs):
    """One drawn call on the rig's workshop, marked in its log:
    ('returned', repr of the result) or ('raised', the exception)."""
    a = [build(d, r) for d in args]
    k = {key: build(d, r) for key, d in kwargs.items()}
    r.log.events.append('--- %s' % name)
    try:
        return 'returned', repr(getattr(r.w, name)(*a, **k))
    except Exception as e:
        return 'raised', e


def build(desc, r):
    log = r.log
    kind = desc[0]
    if kind == 'v':
        return desc[1]
    if kind == 'empty':
        return []
    if kind == 'falsy':
        return Rec(log, 'falsy')
    if kind == 'rec':
        attrs = {k: v for k, v in RECORD_ATTRS.items() if k != desc[1]}
        return log.rec('rec' if desc[1] is None else 'rec-' + desc[1], strict=True, **attrs)
    if kind == 'hostile':
        return HOSTILE[desc[1]](log, 'bad' + desc[1].strip('_'))
    if kind == 'tuple':
        return tuple(build(d, r) for d in desc[1:])
    if kind == 'list':
        return [build(d, r) for d in desc[1:]]
    raise AssertionError(desc)


def override(log, name, original, stub):
    def op(self, *args, **kwargs):
        log.add(show_call('override ' + name, args, kwargs))
        if stub:
            return log.result('self.' + name)
        return original(self, *args, **kwargs)
    return op


def run(mod, calls, how, overridden, stub, fail_at):
    r = Rig(mod)
    try:
        log = r.log
        base_script(r, lambda name: 'C.' + name)
        log.script['isinstance rec'] = True
        log.script['falsy bool'] = False
        cls = mod.graftery
        if how == 'subclass':
            r.cls = type('Sub', (cls,), {n: override(log, n, getattr(cls, n), stub) for n in overridden})
        elif how == 'spy':
            def __getattribute__(self, name):
                if not name.startswith('__'):
                    log.add('self.' + name)
                return cls.__getattribute__(self, name)
            r.cls = type('Spy', (cls,), {'__getattribute__': __getattribute__})
        r.w = r.cls(r.engine)
        if how == 'instance':
            for n in overridden:
                r.w.__dict__[n] = override(log, n, getattr(cls, n), stub).__get__(r.w)
        add = log.add

        def budgeted(text):
            if len(log.events) >= EVENT_BUDGET:
                raise RecursionError('event budget')
            add(text)
        log.add = budgeted
        log.clear()
        log.fail_at, log.fail_exc = fail_at, Injected()
        outcomes = []
        for (name, args, kwargs), factory in calls:
            r.factory({'true': 4, 'zero': 0, 'raises': Raise(Hostile('newfactory'))}[factory])
            kind, value = play(r, name, args, kwargs)
            outcomes.append((kind, value) if kind == 'returned'
                            else (kind, type(value).__name__, value is log.fail_exc))
        return log.events, outcomes
    finally:
        r.restore()


@given(scenario())
def test_random_calls_agree_with_the_transcription(cppmod, pymod, case):
    calls, how, overridden, stub, fail_at = case
    py = run(pymod, *case)
    note('transcription: %r' % (py,))
    assert run(cppmod, *case) == py


def test_count_beyond_the_machine_word_is_refused(cppmod):
    """A loop count too large to iterate over raises OverflowError before the
    first node is touched, and never passes for an empty range."""
    for count in (2 ** 63, 2 ** 64, 10 ** 30):
        r = Rig(cppmod)
        try:
            r.log.clear()
            with pytest.raises(OverflowError):
                r.w.addLayer(length=count, value=0)
            assert not any('getNodeInfo' in e for e in r.log.events)
        finally:
            r.restore()
