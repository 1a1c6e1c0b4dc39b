"""Errors raised by the caller's own objects (comparisons, lengths, ranges,
iterations, truth tests) reach the caller unchanged, after the same steps as
in the transcription; and nothing leaks, error paths included."""
import gc
import sys

import pytest

from leakcheck import assert_no_leak
from recording import Rig, ret
from test_graftery_differential import base_script, namespace


class Boom(Exception):
    pass


class Odd:
    """Raises ``Boom`` from the special method named ``where``; behaves as
    the integer ``value`` otherwise."""

    def __init__(self, where, value=0, exc=None):
        self.where, self.value, self.exc = where, value, exc or Boom(where)

    def _maybe(self, name):
        if name == self.where:
            raise self.exc

    def __bool__(self):
        self._maybe('bool')
        return bool(self.value)

    def __index__(self):
        self._maybe('index')
        return self.value

    def __len__(self):
        self._maybe('len')
        return self.value

    def __iter__(self):
        self._maybe('iter')
        return iter([(1.0, 2.0)] * self.value)

    def __lt__(self, other):
        self._maybe('lt')
        return self.value < other

    def __le__(self, other):
        self._maybe('le')
        return self.value <= other

    def __ge__(self, other):
        self._maybe('ge')
        return self.value >= other

    def __gt__(self, other):
        self._maybe('gt')
        return self.value > other

    def __eq__(self, other):
        self._maybe('eq')
        return self.value == other

    def __ne__(self, other):
        self._maybe('ne')
        return self.value != other

    def __sub__(self, other):
        self._maybe('sub')
        return self.value - other

    def __rsub__(self, other):
        return other - self.value

    __hash__ = object.__hash__

    def __repr__(self):
        return 'Odd(%s)' % self.where


class Truthless:
    def __bool__(self):
        raise Boom('truth of a comparison')


class BadCompare:
    def __ge__(self, other):
        return Truthless()

    __le__ = __ge__


def pair_iter():
    yield (1.0, 2.0)
    raise Boom('mid iteration')


CASES = [
    # (call, setting, objects for the namespace)
    ('isolateInput(odd)', 0, {'odd': Odd('ge')}),
    ('isolateInput(odd)', 0, {'odd': Odd('lt')}),
    ('isolateInput(BadCompare())', 0, {}),
    ('setOutputParams(index=odd)', 0, {'odd': Odd('ge')}),
    ('setOutputParams(index=odd)', 0, {'odd': Odd('lt')}),
    ('setOutputParams(odd, index=0)', 0, {'odd': Odd('bool')}),
    ('connectLayer(2, odd)', True, {'odd': Odd('le')}),
    ('connectLayer(2, odd)', True, {'odd': Odd('eq', 5)}),
    ('connectLayer(odd)', True, {'odd': Odd('sub', 5)}),
    ('connectLayer(2, withBias=odd)', True, {'odd': Odd('bool', 1)}),
    ('connectLayer(2, named=odd, withBias=1)', True, {'odd': Odd('bool', 1)}),
    ('connectLayer(2, fixed1=odd)', 0, {'odd': Odd('bool', 1)}),
    ('addLayer(length=odd, value=1.0)', True, {'odd': Odd('index', 2)}),
    ('addLayer(layerdata=odd)', True, {'odd': Odd('bool', 1)}),
    ('addLayers(odd)', True, {'odd': Odd('iter')}),
    ('addNode(nodedata=odd)', True, {'odd': Odd('bool', 1)}),
    ('deleteNode(nodedata=odd)', 0, {'odd': Odd('bool', 1)}),
    ('addLink(synapsedata=odd)', True, {'odd': Odd('bool', 1)}),
    ('addLoop(loopdata=odd)', True, {'odd': Odd('bool', 1)}),
    ('addInput(connect=odd)', True, {'odd': Odd('bool', 1)}),
    ('normalizeInputs(odd)', True, {'odd': Odd('iter', 1)}),
    ('normalizeInputs(odd, addlayer=True)', True, {'odd': Odd('len', 1)}),
    ('normalizeInputs([], addlayer=odd)', True, {'odd': Odd('bool', 1)}),
    ('normalizeInputs([(1.0, 2.0)], odd)', True, {'odd': Odd('lt', -1)}),
    ('normalizeInputs(pair_iter())', 0, {'pair_iter': pair_iter}),
    ('normalizeInputs((odd, 1.0), 0)', True, {'odd': Odd('ne')}),
    ('normalizeInputs((0.0, odd), 0)', True, {'odd': Odd('ne')}),
    ('normalizeInputs((odd, 2.0), 0)', True, {'odd': Odd('index', 1)}),
    ('normalizeOutputs(odd)', 0, {'odd': Odd('iter', 1)}),
    ('normalizeOutputs(odd, addlayer=True)', True, {'odd': Odd('len', 1)}),
    ('normalizeOutputs([(1.0, 2.0)], odd)', True, {'odd': Odd('lt', -1)}),
    ('normalizeOutputs(pair_iter())', True, {'pair_iter': pair_iter}),
    ('normalizeOutputs((odd, 1.0), 0)', True, {'odd': Odd('ne')}),
]


def run(mod, call, factory, objects, script=None):
    r = Rig(mod)
    try:
        base_script(r, lambda name: 'C.' + name)
        r.log.script.update(script or {})
        r.factory(factory)
        ns = namespace(r)
        ns.update(objects, Odd=Odd, BadCompare=BadCompare)
        r.log.clear()
        with pytest.raises(Boom) as err:
            eval('w.' + call, ns)
        return r.log.events, err.value
    finally:
        r.restore()


@pytest.mark.parametrize('call,factory,objects', CASES,
                         ids=['%s-%s-%s' % (c[0], c[1], list(c[2].values())) for c in CASES])
def test_errors_of_caller_objects_pass_through(cppmod, pymod, call, factory, objects):
    events, exc = run(cppmod, call, factory, objects)
    odd = objects.get('odd')
    if odd is not None:
        assert exc is odd.exc
    assert (events, repr(exc)) == (lambda e: (e[0], repr(e[1])))(run(pymod, call, factory, objects))


ODD_COUNTS = [
    ('connectLayer(2)', True, {'driver.mainModel.layerLength()': ret(Odd('index', 2))}),
    ('connectLayer(2, 0)', 0, {'driver.info[]': ret(Odd('index', 1))}),
    ('isolateInput(0)', 0, {'driver.layerLength()': ret(Odd('index', 1))}),
    ('isolateInput(0)', 0, {'driver.info[]': lambda key: 2 if key == 'C.INPUT_COUNT' else Odd('index')}),
    ('addInput(connect=1)', True, {'driver.info[]': ret(Odd('index', 1))}),
    ('nodeSynapseList()', True, {'driver.info[]': ret(Odd('index', 1))}),
    ('setOutputParams()', 0, {'driver.info[]': lambda key: 2 if key == 'C.LAYER_COUNT' else Odd('index')}),
    ('normalizeInputs([(1.0, 2.0)], addlayer=True)', True, {'driver.mainModel.inputNames iter': Odd('iter')}),
]


@pytest.mark.parametrize('call,factory,script', ODD_COUNTS, ids=[c[0] for c in ODD_COUNTS])
def test_odd_counts_from_the_engine(cppmod, pymod, call, factory, script):
    c = run(cppmod, call, factory, {}, script)
    p = run(pymod, call, factory, {}, script)
    assert c[0] == p[0] and repr(c[1]) == repr(p[1])


# -- leaks -------------------------------------------------------------------

class Node:
    nodeID = 7


class Model:
    inputCount = 2

    def __init__(self):
        self.inputNames = ['a', 'b']
        self.outputNames = ['y0', 'y1']

    def layerLength(self, layer):
        return 2

    def getLink(self, origin, target, style=0):
        return Node()

    def _none(self, *args, **kwargs):
        return None
    deleteNode = moveNode = mergeNode = createLink = deleteLayer = _none
    isolateInput = setOutputParams = _none


class Info:
    def __getitem__(self, key):
        return 2


class Engine(Model):
    NMLstring = 'nml'

    def __init__(self, fail=None):
        Model.__init__(self)
        self.mainModel = Model()
        self.info = Info()
        self.nodeNames = {(l, i): 'n%d' % i for l in range(-1, 4) for i in range(3)}
        self.fail = fail

    def modifyModel(self, record, code):
        if self.fail:
            raise self.fail
        return None

    def getNodeInfo(self, *args, **kwargs):
        return Node()

    def getSynapseInfo(self, *args, **kwargs):
        return Node()

    def deleteLink(self, *args, **kwargs):
        return None

    def toFullXML(self):
        return '<xml/>'


def workload(mod, objs):
    """One round of every operation, with errors on the way."""
    name, value, rec, syn, layer, loop = objs
    ok = mod.graftery(Engine())
    bad = mod.graftery(Engine(fail=Boom('engine')))
    calls = [
        (ok.reinitModel, (), {}), (ok.modelXML, (), {}),
        (ok.setOutputParams, (name, 'TANH'), {}), (ok.setOutputParams, (name, '', 0), {}),
        (ok.addLoop, (1, 2), {}), (ok.addLoop, (), {'loopdata': loop}),
        (ok.differentialLoop, (rec,), {}),
        (ok.addNode, (0, 1, name), {'value': value}), (bad.addNode, (), {'nodedata': rec}),
        (ok.deleteNode, (1, 2), {}), (ok.deleteNode, (), {'nodedata': rec}),
        (ok.moveNode, (1, 2, 3, 4), {}), (ok.moveNode, (), {'synapsedata': syn}), (ok.mergeNode, (1, 2, 3, 4), {'synapsedata': syn}),
        (ok.setNodeValue, (1, 2, 0, value), {}), (bad.setNodeValue, (), {}),
        (ok.addInput, (), {'name': name, 'connect': True}), (bad.addInput, (), {}),
        (ok.isolateInput, (0,), {}), (ok.isolateInput, (5,), {}),
        (ok.addLink, (1, 2, 3, 4, name), {'value': value}), (ok.addSynapse, (), {'synapsedata': syn}),
        (ok.connectLayer, (2, 0, 1, 1, 1), {}), (bad.connectLayer, (2,), {}),
        (ok.deleteLink, (1, 2, 3, 4), {}), (ok.modifyLink, (name,), {'value': value}),
        (ok.addLayers, ([layer, None],), {}), (ok.addLayers, (layer,), {}), (ok.addLayer, (name, 1, 2), {'value': value}),
        (ok.deleteLayer, (1,), {'layerdata': layer}), (ok.compactModel, (), {}),
        (ok.nodeSynapseList, (1, 2), {}),
        (ok.normalizeInputs, ([(1.0, 2.0), (3.0, 4.0)],), {'addlayer': True}),
        (ok.normalizeInputs, ([(1.0, 0.0)],), {}), (ok.normalizeInputs, ([(name, 1.0)],), {}),
        (ok.normalizeInputs, ([(float('inf'), 1.0)],), {}),
        (ok.normalizeOutputs, ([(1.0, 2.0)],), {'addlayer': True}),
        (ok.addNode, (1,), {'layerindex': 2}), (ok.addLink, (), {'bogus': name}),
        (ok.connectLayer, (), {}), (ok.addLoop, tuple(range(9)), {}),
        (ok.addNode, (), {''.join(['na', 'me']): name}),
    ]
    for fn, args, kwargs in calls:
        try:
            fn(*args, **kwargs)
        except (Boom, TypeError, IndexError, ZeroDivisionError, ValueError):
            pass


class Setting:
    """A true module setting that is not a shared constant."""

    def __bool__(self):
        return True


def test_no_leaks(cppmod):
    from tarsel.vindra.vindrarecords import LayerData, LoopData, NodeData, SynapseData
    name, value = 'leak-name' + str(id(cppmod)), float(id(cppmod))
    objs = (name, value, NodeData(name='r'), SynapseData(name='s'), LayerData(index=1),
            LoopData(1, 2))
    setting = Setting()
    watched = objs + (setting, cppmod.graftery, cppmod.C, NodeData, SynapseData, LayerData,
                      LoopData, Engine, Boom)

    def one_round():
        for factory in (setting, 0):
            cppmod.newfactory = factory
            workload(cppmod, objs)
    saved = cppmod.newfactory
    try:
        assert_no_leak(one_round, watched)
    finally:
        cppmod.newfactory = saved


LEAK_CALLS = ['connectLayer(2, 0, 1, 1, True)', 'normalizeInputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)',
              'normalizeOutputs([(1.0, 2.0)], addlayer=True)', 'isolateInput(1)',
              "addInput(1, 'x', connect=True)", "setOutputParams('o', 'TANH')", 'nodeSynapseList(1, 2)',
              'addLayer(index=1, length=2, value=0.5)', 'addLayers([rec, None])',
              'mergeNode(synapsedata=rec)', 'addLink(value=2.5, synapsedata=rec)']


def test_no_leaks_when_any_step_fails(cppmod):
    """Every step of these operations made to fail in turn, through the
    instance and directly: nothing is left behind."""
    from test_graftery_differential import run as run_logged

    def sweep(call):
        def run():
            for factory in (True, 0):
                for variant in ('direct', 'spy'):
                    events, _ = run_logged(cppmod, call, factory, variant)
                    for k in range(len(events)):
                        run_logged(cppmod, call, factory, variant, fail_at=k)
        return run
    # A reference leaked on any one failing path keeps the run's log, engine
    # and records alive, and the workshop class, which the count shows.
    for call in LEAK_CALLS:
        assert_no_leak(sweep(call), (cppmod, cppmod.graftery), rounds=4, warmup=1)


class Unread:
    """A constants module that must not be read."""

    def __getattr__(self, name):
        raise Boom('C.' + name)


@pytest.mark.parametrize('call', ['compactModel()', 'addLayer(length=0)', 'deleteLayer()'])
def test_missing_engine_operation_fails_before_its_arguments(rig, call):
    # `self.driver.<operation>(..., C.<code>)`: the operation is fetched
    # first, so an engine without it fails before the constant is read.
    rig.factory(False)
    rig.mod.C = Unread()
    rig.w.driver = 0
    with pytest.raises(AttributeError):
        eval('w.' + call, {'w': rig.w})
