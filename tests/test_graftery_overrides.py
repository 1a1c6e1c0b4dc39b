"""Operations built on other operations call them through the instance: a
subclass override, an instance attribute and a replaced class attribute are
all obeyed, and the engine sees the same calls as without them."""
import pytest

from recording import Rig, show_call
from test_graftery_differential import base_script, namespace

COMPOSITES = [
    # call, setting, {callee: number of calls through the instance}
    ('addInput(connect=True)', True, {'addNode': 1, 'addSynapse': 2}),
    ("addInput(1, 'x', connect=1)", 0, {'addNode': 1, 'addSynapse': 2}),
    ('isolateInput(0)', 0, {'deleteLink': 6}),
    ('addLayers([rec, None])', True, {'addLayer': 2}),
    ('connectLayer(2, withBias=1)', True, {'addLink': 6}),
    ('connectLayer(2, 0, 1, 1, 1)', 0, {'addLink': 6}),
    ('normalizeInputs([(1.0, 2.0)], addlayer=True)', True,
     {'addLayer': 1, 'addLink': 3, 'normalizeInputs': 3}),
    ('normalizeInputs([(1.0, 2.0), (3.0, 4.0)])', 0, {'addLink': 2, 'normalizeInputs': 3}),
    ('normalizeOutputs([(1.0, 2.0)], addlayer=True)', True,
     {'addLayer': 1, 'addLink': 3, 'normalizeOutputs': 3}),
    ('normalizeOutputs([(1.0, 2.0), (3.0, 4.0)])', 0, {'addLink': 2, 'normalizeOutputs': 3}),
]


def wrapper(log, name, original):
    def wrapped(self, *args, **kwargs):
        log.add(show_call('override ' + name, args, kwargs))
        return original(self, *args, **kwargs)
    return wrapped


def run(mod, call, factory, how, callees):
    r = Rig(mod)
    base_script(r, lambda name: 'C.' + name)
    saved = {}
    try:
        cls = mod.graftery
        if how == 'subclass':
            r.cls = type('Sub', (cls,), {n: wrapper(r.log, n, getattr(cls, n)) for n in callees})
            r.w = r.cls(r.engine)
        elif how == 'plain subclass':
            r.cls = type('Sub', (cls,), {})
            r.w = r.cls(r.engine)
        elif how == 'instance':
            for n in callees:
                r.w.__dict__[n] = wrapper(r.log, n, getattr(cls, n)).__get__(r.w)
        elif how == 'class':
            for n in callees:
                saved[n] = vars(cls)[n]
                setattr(cls, n, wrapper(r.log, n, saved[n]))
        r.factory(factory)
        ns = namespace(r)
        r.log.clear()
        eval('w.' + call, ns)
        return r.log.events
    finally:
        for n, v in saved.items():
            setattr(mod.graftery, n, v)
        r.restore()


@pytest.mark.parametrize('how', ['subclass', 'instance', 'class'])
@pytest.mark.parametrize('call,factory,callees', COMPOSITES, ids=[c[0] for c in COMPOSITES])
def test_calls_through_the_instance_are_obeyed(mod, call, factory, callees, how):
    plain = run(mod, call, factory, 'none', {})
    assert plain == run(mod, call, factory, 'plain subclass', {})
    events = run(mod, call, factory, how, callees)
    assert [e for e in events if not e.startswith('call override')] == plain
    for name, count in callees.items():
        assert sum(e.startswith('call override %s(' % name) for e in events) == count, name
    # the class is back as it was: the plain run is unchanged
    assert run(mod, call, factory, 'none', {}) == plain


def test_addInput_reaches_addSynapse_by_its_own_name(mod):
    events = run(mod, 'addInput(connect=True)', True, 'subclass', ['addLink'])
    assert not any(e.startswith('call override') for e in events)
    events = run(mod, 'addInput(connect=True)', True, 'subclass', ['addSynapse'])
    assert sum(e.startswith('call override addSynapse(') for e in events) == 2


def test_override_with_other_callables(mod):
    r = Rig(mod)
    try:
        got = []

        class Sub(mod.graftery):
            addLink = staticmethod(lambda *args, **kwargs: got.append((args, kwargs)))
        r.log.script['driver.mainModel.layerLength()'] = lambda layer: 1
        r.log.script['driver.nodeNames[]'] = lambda key: 'n'
        Sub(r.engine).connectLayer(1, fixed1=True)
        assert got == [((0, 0, 1, 0, ''), {'style': r.mod.C.LS_FIXE, 'value': 1.0})]
        w = mod.graftery(r.engine)
        w.addLink = None
        with pytest.raises(TypeError):
            w.connectLayer(1)
        del w.addLink
        w.connectLayer(1)
    finally:
        r.restore()


def test_override_results_and_errors(mod):
    boom = KeyError('override')

    class Sub(mod.graftery):
        def addNode(self, **kwargs):
            return 'node result'

        def deleteLink(self, **kwargs):
            raise boom
    r = Rig(mod, cls=Sub)
    try:
        assert r.w.addInput() == 'node result'
        r.factory(0)
        r.log.script['driver.info[]'] = lambda key: 3
        r.log.script['driver.layerLength()'] = lambda layer: 3
        with pytest.raises(KeyError) as err:
            r.w.isolateInput(0)
        assert err.value is boom
    finally:
        r.restore()


def connect_calls(r):
    r.log.clear()
    r.w.connectLayer(1, withBias=1)
    return [e for e in r.log.events if e.startswith('call')]


@pytest.mark.parametrize('change', ['instance', 'instance dict replaced', 'subclass', 'middle class',
                                    '__class__', 'class'])
def test_changes_after_earlier_calls_are_obeyed(mod, change):
    """Changes made after the workshop has already run the operation take
    effect at the next call, and undoing them restores the plain calls."""
    Mid = type('Mid', (mod.graftery,), {})
    Leaf = type('Leaf', (Mid,), {})
    r = Rig(mod, cls=Leaf)
    r.log.script.update({'driver.mainModel.layerLength()': lambda layer: 1,
                         'driver.nodeNames[]': lambda key: 'n'})
    seen = []

    def spy(self, *args, **kwargs):
        seen.append(args)
        return 'spied'
    original = vars(mod.graftery)['addLink']
    try:
        for _ in range(3):
            plain = connect_calls(r)
        assert len(plain) == 4 and not seen
        if change == 'instance':
            r.w.addLink = spy.__get__(r.w)
        elif change == 'instance dict replaced':
            r.w.__dict__ = {'driver': r.engine, 'addLink': spy.__get__(r.w)}
        elif change == 'subclass':
            Leaf.addLink = spy
        elif change == 'middle class':
            Mid.addLink = spy
        elif change == '__class__':
            r.w.__class__ = type('Other', (mod.graftery,), {'addLink': spy})
        else:
            mod.graftery.addLink = spy
        assert connect_calls(r) == ['call driver.mainModel.layerLength(1)',
                                   'call driver.mainModel.layerLength(0)']
        assert seen == [(-1, 0, 1, 0, ''), (0, 0, 1, 0, '')]
        if change.startswith('instance'):
            del r.w.addLink
        elif change == 'subclass':
            del Leaf.addLink
        elif change == 'middle class':
            del Mid.addLink
        elif change == '__class__':
            r.w.__class__ = Leaf
        else:
            mod.graftery.addLink = original
        assert connect_calls(r) == plain
    finally:
        mod.graftery.addLink = original
        r.restore()


@pytest.mark.parametrize('kind', ['property', 'class attribute', 'shadowed instance value', 'deleted'])
def test_driver_is_read_as_an_attribute(cppmod, pymod, kind):
    """The engine comes from `self.driver` with the interpreter's rules: a
    property or a class attribute of a subclass counts, a data descriptor wins
    over the instance's own value, and a missing one fails as attribute access
    does."""
    from recording import Rec
    results = []
    for mod in (pymod, cppmod):
        r = Rig(mod)
        try:
            base_script(r, lambda name: 'C.' + name)
            base_script(r, lambda name: 'C.' + name, root='other')
            other = Rec(r.log, 'other')
            log = r.log
            if kind == 'property':
                def get(self):
                    log.add('property get')
                    return self.__dict__['_engine']

                def put(self, value):
                    log.add('property set')
                    self.__dict__['_engine'] = value
                ns = {'driver': property(get, put)}
            elif kind == 'class attribute':
                ns = {'driver': other}
            elif kind == 'shadowed instance value':
                ns = {'driver': property(lambda self: other)}
            else:
                ns = {}
            cls = type('Sub', (mod.graftery,), ns)
            w = cls.__new__(cls)
            if kind == 'property':
                w.driver = r.engine
            elif kind == 'shadowed instance value':
                w.__dict__['driver'] = r.engine
            elif kind == 'class attribute':
                pass
            r.log.clear()
            outcome = []
            for call in ('addLink(1, 2, 3, 4)', 'connectLayer(2, 0, 1, 1)', 'modelXML()',
                         'setOutputParams()', 'normalizeInputs([(1.0, 2.0)], addlayer=True)'):
                try:
                    outcome.append(repr(eval('w.' + call, {'w': w})))
                except AttributeError as exc:
                    outcome.append('AttributeError: %s' % exc)
            results.append((r.log.events, outcome))
        finally:
            r.restore()
    assert results[1] == results[0]
    assert results[0][0] or kind == 'deleted'
