"""Argument binding: the interpreter's rules and messages, compared with the
plain-Python transcription on the running interpreter."""
import inspect

import pytest

from recording import Rig
from test_graftery_frame import OPS


def bad_calls(pyop):
    params = list(inspect.signature(pyop).parameters.values())
    n = len(params)
    calls = [
        ('too many', tuple(range(n + 1)), {}),
        ('far too many', tuple(range(n + 5)), {}),
        ('unexpected', (), {'bogus': 1}),
        ('unexpected after valid', tuple(range(n)), {'zzz': 2}),
        ('self as keyword', (), {'self': 1}),
        ('too many and unexpected', tuple(range(n + 1)), {'zzz': 1}),
    ]
    if params:
        first = params[0].name
        calls.append(('duplicated', (1,), {first: 2}))
        calls.append(('duplicated last', tuple(range(n)), {params[-1].name: 2}))
        calls.append(('duplicated and unexpected', (1,), {'zzz': 1, first: 2}))
        calls.append(('too many and duplicated', tuple(range(n + 1)), {first: 2}))
    required = [p for p in params if p.default is p.empty]
    if required:
        calls.append(('missing', (), {}))
        calls.append(('missing with keywords', (), {p.name: 1 for p in params[1:2]}))
        calls.append(('missing and unexpected', (), {'zzz': 1}))
    return calls


def outcome(fn, args, kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as exc:
        return str(exc)
    return None


@pytest.mark.parametrize('op', OPS[1:])
def test_binding_errors_read_like_the_interpreter(cppmod, pymod, op):
    w, p = cppmod.graftery(), pymod.graftery()
    for label, args, kwargs in bad_calls(getattr(p, op)):
        expected = outcome(getattr(p, op), args, kwargs)
        assert expected is not None, label
        assert outcome(getattr(w, op), args, kwargs) == expected, label
        # through the class, self given by position
        assert outcome(getattr(cppmod.graftery, op), (w,) + args, kwargs) == \
            outcome(getattr(pymod.graftery, op), (p,) + args, kwargs), label


def test_constructor_binding_errors(cppmod, pymod):
    for args, kwargs in [((1, 2), {}), ((), {'engine': 1}), ((1,), {'target': 2})]:
        with pytest.raises(TypeError) as cerr:
            cppmod.graftery(*args, **kwargs)
        with pytest.raises(TypeError) as perr:
            pymod.graftery(*args, **kwargs)
        assert str(cerr.value) == str(perr.value)


@pytest.mark.parametrize('op', OPS[1:])
def test_non_string_keyword_keys_are_rejected(cppmod, pymod, op):
    w, p = cppmod.graftery(), pymod.graftery()
    for kwargs in ({1: 2}, {('x',): 1}):
        with pytest.raises(TypeError) as perr:
            getattr(p, op)(**kwargs)
        with pytest.raises(TypeError) as cerr:
            getattr(w, op)(**kwargs)
        assert str(cerr.value) == str(perr.value)


def built(name):
    """The same text as ``name``, made at run time (not interned)."""
    return ''.join(list(name))


@pytest.mark.parametrize('interned', [True, False])
def test_keywords_bind_by_value(rig, interned):
    key = (lambda s: s) if interned else built
    kw = {key('layerindex'): 3, key('nodeindex'): 4, key('value'): 0.5, key('nodedata'): None}
    rig.log.clear()
    rig.w.addNode(**kw)
    assert rig.log.events[0] == (
        "call NodeData(name='', isnetname=0, layerindex=3, nodeindex=4, activation='', "
        "nodeID=0, nodetype=1, style=0, nodeposition=0, value=0.5, netindex=-1)")
    rig.log.script['driver.mainModel.layerLength()'] = lambda layer: 0
    rig.log.clear()
    rig.w.connectLayer(**{key('targetlayer'): 1, key('fixed1'): 0})
    assert rig.log.events[:4] == ['bool newfactory', 'get driver.mainModel',
                                  'get driver.mainModel.layerLength',
                                  'call driver.mainModel.layerLength(1)']


def test_keyword_given_as_str_subclass(rig):
    class Name(str):
        pass
    rig.log.clear()
    rig.w.deleteLayer(**{Name('index'): 7})
    assert rig.log.events[-1] == 'call driver.mainModel.deleteLayer(7, 0)'


def test_every_parameter_binds_by_keyword_and_position(cppmod, pymod):
    """All parameters by keyword in reverse order give the same call log as
    all by position."""
    for op in OPS[1:]:
        params = list(inspect.signature(getattr(pymod.graftery(), op)).parameters)
        values = {name: 'v%d' % i for i, name in enumerate(params)}
        logs = []
        for how in ('pos', 'kw'):
            r = Rig(cppmod)
            try:
                r.factory(0)
                fn = getattr(r.w, op)
                try:
                    if how == 'pos':
                        fn(*values.values())
                    else:
                        fn(**dict(reversed(list(values.items()))))
                except Exception as exc:
                    r.log.events.append(type(exc).__name__)
                logs.append(r.log.events)
            finally:
                r.restore()
        assert logs[0] == logs[1], op
