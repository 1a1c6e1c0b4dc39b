"""Random calls made while the workshop's surroundings change under it: at
chosen steps of a call (any attribute read, truth test, record build or
engine call that the recording stand-ins log) code runs that calls the same
workshop again, swaps `C`, `newfactory` or `driver`, or replaces one of the
engine's methods or a method of the workshop's class.  Module names,
constants and `driver` may sit beside keys whose `__eq__` logs each
comparison, the constants may be held by a module or a plain object, and the
workshop may be of a subclass with a built-in base.  The native module and
the plain-Python transcription must make the same calls and comparisons and
give the same results or exception classes.

Comparisons are logged for keys in a module holding the constants, the one
place where the plain class compares at every access on every version; a
repeat right after itself is logged once.  Elsewhere the interpreter's own
caches decide, by what ran before, whether the plain class compares at all
(its global look-ups up to 3.10, its specialised attribute loads from 3.11
on), so keys beside `C`, `newfactory`, `driver` and in a plain object only
steer the workshop onto its uncached paths, where results and the other
calls are compared.
"""
import types

import pytest

from recording import CONSTANT_NAMES, Const, Rec, Rig, show_call

hypothesis = pytest.importorskip('hypothesis')
from hypothesis import given, note, strategies as st  # noqa: E402

from test_graftery_crashes import builtin_bases_allowed  # noqa: E402
from test_graftery_differential import base_script  # noqa: E402
from test_graftery_properties import PARAMS, call, play  # noqa: E402

# Operations that a trap may call with no arguments.
NESTED = sorted(n for n, ps in PARAMS.items()
                if n != '__init__' and all(p.default is not p.empty for p in ps))
SHAPES = ['graftery', 'sub', 'list', 'tuple', 'int', 'dict']
BASES = {'list': list, 'tuple': tuple, 'int': int, 'dict': dict}
HOLDERS = ['rec', 'module', 'namespace']
# Where colliding keys go: beside a module name, `driver`, or every constant.
KEYED = ['C', 'newfactory', 'driver', 'constants']
EVENT_BUDGET = 2000

actions = st.one_of(
    st.sampled_from(NESTED).map(lambda n: ('call', n)),
    st.sampled_from(NESTED).map(lambda n: ('detour', n)),
    st.sampled_from([('swapC',), ('factory', 0), ('factory', 4), ('driver',),
                     ('patch', 'modifyModel'), ('patch', 'getNodeInfo'), ('patch', 'mainModel'),
                     ('class', 'addNode'), ('class', 'addLink'), ('class', 'driver')]))


@st.composite
def scenario(draw):
    calls = draw(st.lists(call(), min_size=1, max_size=2))
    if draw(st.booleans()):
        calls = calls + calls[:1]     # a second call may answer from what the first kept
    traps = draw(st.lists(st.tuples(st.integers(0, 30), actions), max_size=3))
    shape = draw(st.sampled_from(SHAPES))
    holder = draw(st.sampled_from(HOLDERS))
    keyed = draw(st.lists(st.sampled_from(KEYED), unique=True, max_size=3))
    factory = draw(st.sampled_from([4, 0]))
    return calls, traps, shape, holder, keyed, factory


def colliding_key(log, name, logged=False):
    class Key:
        def __hash__(self):
            return hash(name)

        def __eq__(self, other):
            text = 'eq key %s' % name
            if logged and (not log.events or log.events[-1] != text):
                log.add(text)
            return False
        __ne__ = object.__ne__

        def __repr__(self):
            return '<key %s>' % name
    return Key()


def constants_holder(r, kind, label, keyed):
    """`C` as a recorder, or as a module or plain object holding the
    recording constants, with colliding keys put in before the names."""
    log = r.log
    if kind == 'rec':
        c = Rec(log, label)
        for n in CONSTANT_NAMES:
            log.script['%s.%s' % (label, n)] = Const(log, '%s.%s' % (label, n))
        return c
    c = types.ModuleType(label) if kind == 'module' else types.SimpleNamespace()
    if 'constants' in keyed:
        for n in CONSTANT_NAMES:
            vars(c)[colliding_key(log, n, logged=kind == 'module')] = 0
    for n in CONSTANT_NAMES:
        setattr(c, n, Const(log, '%s.%s' % (label, n)))

    def getActivIndex(*args, **kwargs):
        log.add(show_call(label + '.getActivIndex', args, kwargs))
        return log.result(label + '.getActivIndex')
    c.getActivIndex = getActivIndex
    return c


def put_first(ns, name, key):
    """ns[name] with a colliding key ahead of it, so that a look-up of the
    name meets the key first."""
    value = ns.pop(name)
    ns[key] = 0
    ns[name] = value


def make_workshop(r, mod, shape):
    cls = mod.graftery
    if shape == 'graftery':
        return cls
    if shape == 'sub':
        return type('Sub', (cls,), {})
    return type('With' + shape, (BASES[shape], cls), {})


def perform(r, mod, action, log):
    kind = action[0]
    if kind == 'call':
        try:
            result = getattr(r.w, action[1])()
            log.add('nested %s returned %r' % (action[1], result))
        except Exception as e:
            log.add('nested %s raised %s' % (action[1], type(e).__name__))
    elif kind == 'detour':          # a nested call made with the other constants in place
        saved = mod.C
        mod.C = r.other_constants
        try:
            perform(r, mod, ('call', action[1]), log)
        finally:
            mod.C = saved
    elif kind == 'swapC':
        mod.C = r.other_constants
    elif kind == 'factory':
        r.factory(action[1])
    elif kind == 'driver':
        r.w.driver = Rec(log, 'driver2')
    elif kind == 'patch':
        name = action[1]
        if name == 'mainModel':
            log.script['driver.mainModel'] = Rec(log, 'model2')
        else:
            def patched(*args, **kwargs):
                log.add(show_call('patched ' + name, args, kwargs))
                return log.result('patched ' + name)
            log.script['driver.' + name] = patched
    elif kind == 'class' and type(r.w) is not mod.graftery:
        name = action[1]
        if name == 'driver':
            setattr(type(r.w), name, property(lambda self: Rec(log, 'driver3'),
                                              lambda self, v: None))
        else:
            def replaced(self, *args, **kwargs):
                log.add(show_call('replaced self.' + name, args, kwargs))
                return log.result('replaced self.' + name)
            setattr(type(r.w), name, replaced)


def run(mod, calls, traps, shape, holder, keyed, factory):
    r = Rig(mod)
    keys = []
    try:
        log = r.log
        base_script(r, lambda name: 'C.' + name)
        log.script['isinstance rec'] = True
        r.factory(factory)
        mod.C = constants_holder(r, holder, 'C', keyed)
        r.other_constants = constants_holder(r, holder, 'D', keyed)
        ns = vars(mod)
        for n in ('C', 'newfactory'):
            if n in keyed:
                keys.append(colliding_key(log, n))
                put_first(ns, n, keys[-1])
        cls = make_workshop(r, mod, shape)
        base = BASES.get(shape, object)
        r.w = base.__new__(cls) if base is not object else object.__new__(cls)
        if 'driver' in keyed:
            vars(r.w)[colliding_key(log, 'driver')] = 0
        mod.graftery.__init__(r.w, r.engine)

        add = log.add
        pending = dict(enumerate(traps))

        def add_and_spring(text):
            if len(log.events) >= EVENT_BUDGET:
                raise RecursionError('event budget')
            add(text)
            at = len(log.events) - 1
            for i, (when, action) in list(pending.items()):
                if when == at:
                    del pending[i]
                    perform(r, mod, action, log)
        log.add = add_and_spring
        log.clear()
        outcomes = []
        for name, args, kwargs in calls:
            kind, value = play(r, name, args, kwargs)
            outcomes.append((kind, value if kind == 'returned' else type(value).__name__))
        return log.events, outcomes
    finally:
        for k in keys:
            for n in ('C', 'newfactory'):
                vars(mod).pop(k, None)
        r.restore()


@given(scenario())
def test_reentrant_surroundings_agree_with_the_transcription(cppmod, pymod, case):
    if case[2] in BASES and not builtin_bases_allowed(cppmod):
        case = case[:2] + ('sub',) + case[3:]
    py = run(pymod, *case)
    note('transcription: %r' % (py,))
    assert run(cppmod, *case) == py


class Word(str):
    """A keyword whose comparisons are logged, and one that raises."""
    seen = []

    def __eq__(self, other):
        Word.seen.append(str(other))
        if str(self) == 'boom':
            raise LookupError(str(other))
        return str.__eq__(self, other)
    __hash__ = str.__hash__


@pytest.mark.parametrize('keyword', ['name', 'nodedata', 'self', 'nosuch', 'boom'])
def test_keyword_of_a_str_subclass_is_compared_as_the_interpreter_does(cppmod, pymod, keyword):
    def outcome(mod):
        r = Rig(mod)
        try:
            Word.seen = []
            try:
                result = ('returned', repr(r.w.addNode(**{Word(keyword): 0})))
            except Exception as e:
                result = ('raised', type(e).__name__)
            return result, Word.seen, r.log.events
        finally:
            r.restore()
    assert outcome(cppmod) == outcome(pymod)


class Encoded(str):
    """Text that answers `.encode` itself."""

    def encode(self, *args):
        Encoded.calls.append(args)
        return str.encode(self, *args)
    calls = []


def rmod_giving(result):
    return type('Formatted', (str,), {'__rmod__': lambda self, fmt: result})('x°')


# The names an engine hands over, as operands of `"...%s" % name`: one whose
# own `%` makes something other than a str, or a str that encodes itself.
@pytest.mark.parametrize('name', [lambda: rmod_giving(42), lambda: rmod_giving(Encoded('ÿ1')),
                                  lambda: Encoded('a°')])
def test_record_name_made_by_the_operand_is_encoded_as_the_plain_code_does(cppmod, pymod, name):
    def outcome(mod):
        r = Rig(mod, newfactory=0)
        try:
            base_script(r, lambda n: 'C.' + n)
            r.log.script['driver.inputNames[]'] = {0: name()}
            Encoded.calls = []
            r.log.clear()
            try:
                result = ('returned', r.w.normalizeInputs((1.0, 2.0), 0))
            except Exception as e:
                result = ('raised', type(e).__name__)
            return result, Encoded.calls, r.log.events
        finally:
            r.restore()
    assert outcome(cppmod) == outcome(pymod)


class Named(str):
    """A node name whose conversions and `+` are logged."""
    calls = []

    def __str__(self):
        Named.calls.append('str ' + str.__str__(self))
        return self

    def __add__(self, other):
        Named.calls.append('add %s + %s' % (str.__str__(self), other))
        return Named(str.__add__(self, other))

    def __radd__(self, other):
        Named.calls.append('radd %s + %s' % (other, str.__str__(self)))
        return Named(str.__add__(other, self))


@pytest.mark.parametrize('plain', ['origin', 'target', None])
def test_link_names_joined_in_the_plain_code_order(cppmod, pymod, plain):
    def outcome(mod):
        r = Rig(mod)
        try:
            base_script(r, lambda n: 'C.' + n)
            r.log.script['driver.nodeNames[]'] = lambda key: (
                'n%s.%s' % key if (plain == 'origin') == (key[0] == 0) and plain else
                Named('n%s.%s' % key))
            Named.calls = []
            r.log.clear()
            result = r.w.connectLayer(1, 0, 1, 1)
            return result, Named.calls, r.log.events
        finally:
            r.restore()
    assert outcome(cppmod) == outcome(pymod)
