"""An engine's operation is fetched before its arguments are computed, as
`self.driver.modifyModel(record, C.ADDNODE)` does: code run while the
arguments are computed (a constant's look-up, an arithmetic operator) that
replaces the operation does not change which one is called."""
import types

import pytest

from tarsel.vindra import vindraconst as RealC

METHODS = ('modifyModel', 'getNodeInfo', 'getSynapseInfo', 'isolateInput', 'getLink',
           'createLink', 'deleteLink', 'layerLength')


def test_issue_reproducer(mod):
    class Engine:
        def modifyModel(self, record, code):
            return 'fetched first'
    e = Engine()

    class Consts:
        def __getattr__(self, k):
            return getattr(RealC, k)

        @property
        def ADDNODE(self):
            e.modifyModel = lambda record, code: 'fetched after C.ADDNODE'
            return RealC.ADDNODE
    saved = mod.C
    mod.C = Consts()
    try:
        assert mod.graftery(e).addNode() == 'fetched first'
    finally:
        mod.C = saved


class Scene:
    """An engine whose operations log their calls, and hooks that replace
    one operation on its object by a new generation each time they run."""

    def __init__(self, target, method, hook):
        self.calls = []
        self.generation = 0
        self.target, self.method, self.hook = target, method, hook
        scene = self

        def logger(name):
            def op(self, *args, **kwargs):
                scene.calls.append((name, 'class'))
                return scene.result(name)
            return op
        cls = type('Engine', (), {m: logger(m) for m in METHODS})
        self.engine = cls()
        self.engine.mainModel = cls()
        self.engine.mainModel.inputNames = ['x']
        self.engine.mainModel.outputNames = ['y']
        self.engine.mainModel.inputCount = 1
        self.engine.inputNames, self.engine.outputNames = ['x'], ['y']
        self.engine.inputCount = 1
        self.engine.info = Info(self)
        self.engine.nodeNames = {}

    def result(self, name):
        return 1 if name == 'layerLength' else types.SimpleNamespace(nodeID=0)

    def swap(self):
        gen = self.generation = self.generation + 1
        self.calls.append(('replaced', gen))
        owner = self.engine if self.target == 'driver' else self.engine.mainModel

        def replacement(*args, **kwargs):
            self.calls.append((self.method, gen))
            return self.result(self.method)
        setattr(owner, self.method, replacement)

    def consts(self):
        scene = self

        class Consts:
            def __getattr__(self, k):
                if k == scene.hook:
                    scene.swap()
                return getattr(RealC, k)
        return Consts()


class Num(int):
    """A count whose subtraction runs code, as `nlayer - 1` may."""

    def __new__(cls, value, scene):
        self = super().__new__(cls, value)
        self.scene = scene
        return self

    def __sub__(self, other):
        if self.scene.hook == 'sub':
            self.scene.swap()
        return int(self) - other


class Info:
    def __init__(self, scene):
        self.scene = scene

    def __getitem__(self, key):
        if key == RealC.LAYER_COUNT:
            return Num(3, self.scene)
        return 1


# call, newfactory, object of the operation, operation, hook that replaces it
CASES = [
    ('addNode()', 0, 'driver', 'modifyModel', 'ADDNODE'),
    ('setNodeValue(1, 2)', 4, 'driver', 'modifyModel', 'MODIFYNODE'),
    ('isolateInput(0)', 4, 'mainModel', 'isolateInput', 'LS_TELQUEL'),
    ('isolateInput(0)', 0, 'driver', 'modifyModel', 'DELETELINK'),
    ("setOutputParams('o', 'TANH', 0)", 0, 'driver', 'getNodeInfo', 'sub'),
    ("setOutputParams('o', 'TANH')", 0, 'driver', 'modifyModel', 'MODIFYNODE'),
    ('normalizeOutputs((1.0, 2.0), 0)', 4, 'mainModel', 'getLink', 'LS_FIXE'),
    ('normalizeOutputs((1.0, 2.0), 0)', 4, 'mainModel', 'getLink', 'sub'),
    ('normalizeOutputs((1.0, 2.0), 0)', 0, 'driver', 'getSynapseInfo', 'LS_FIXE'),
    ('normalizeOutputs((1.0, 2.0), 0)', 0, 'driver', 'modifyModel', 'MODIFYLINK'),
    ('normalizeInputs((1.0, 2.0), 0)', 4, 'mainModel', 'getLink', 'LS_FIXE'),
    ('normalizeInputs((1.0, 2.0), 0)', 0, 'driver', 'getSynapseInfo', 'LS_FIXE'),
    ('addLayer(length=2, value=1.0)', 0, 'driver', 'modifyModel', 'MODIFYNODE'),
]


def replay(module, call, factory, target, method, hook):
    scene = Scene(target, method, hook)
    saved = module.C, module.newfactory
    module.C, module.newfactory = scene.consts(), factory
    try:
        eval('w.' + call, {'w': module.graftery(scene.engine)})
    finally:
        module.C, module.newfactory = saved
    return scene.calls


@pytest.mark.parametrize('call, factory, target, method, hook', CASES)
def test_operation_fetched_before_arguments(cppmod, pymod, call, factory, target, method, hook):
    expected = replay(pymod, call, factory, target, method, hook)
    # The case shows the order: an operation is called after the hook has
    # replaced it, because it was fetched before.
    latest, stale = 0, False
    for name, gen in expected:
        if name == 'replaced':
            latest = gen
        elif name == method:
            stale |= (0 if gen == 'class' else gen) < latest
    assert stale, expected
    assert replay(cppmod, call, factory, target, method, hook) == expected
