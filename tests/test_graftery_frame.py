"""The workshop module and class as they stand after import: names, order,
documentation, aliases, instances, the setting and reinitModel/modelXML."""
import builtins
import gc
import sys
import weakref

import pytest

from recording import Raise, Rig, check, ret, spy_class

OPS = ['__init__', 'reinitModel', 'setOutputParams', 'addLoop', 'differentialLoop',
       'addNode', 'deleteNode', 'moveNode', 'mergeNode', 'setNodeValue', 'addInput',
       'isolateInput', 'modelXML', 'addLink', 'connectLayer', 'deleteLink', 'deleteSynapse',
       'modifyLink', 'addLayers', 'addLayer', 'deleteLayer', 'compactModel',
       'nodeSynapseList', 'normalizeOutputs', 'normalizeInputs', 'addSynapse', 'modifySynapse']
ALIASES = {'deleteSynapse': 'deleteLink', 'addSynapse': 'addLink', 'modifySynapse': 'modifyLink'}
DOCS = {
    'addLoop': 'Add a loop to the network.',
    'differentialLoop': 'Add a differential loop to the network.',
    'addNode': 'Add a node to the network.',
    'deleteNode': 'delete a node from the network.',
    'moveNode': 'Move a node inside the network.',
    'mergeNode': 'Merge two nodes in the network.',
    'addInput': 'Add a new input to the model.',
    'isolateInput': "Destruction des liens issus d'une entrée indexée.\n        ",
    'addLink': 'Add a link between two nodes of the network.',
    'connectLayer': 'Connect a node to a layer or a layer to a node in the network.',
    'deleteLink': 'Delete a link from the network.',
    'modifyLink': 'Modify a link in the network.',
    'addLayer': 'Add a layer in the network.',
    'deleteLayer': 'Delete a layer from the network.',
    'compactModel': 'Delete all unused nodes and empty layers.',
    'nodeSynapseList': 'return a list of TSynapseData structure describing the child links\n'
                       '        of issued from the indexed node.',
}
CLASS_DOC = ('\n    Neural network workshop.\n    \n'
             '    Usage of the modifyModel method with the different styles.\n    ')
MODNAME = 'tarsel.vindra.util.graftery'


def test_module_attributes_in_binding_order(cppmod):
    from tarsel.vindra import vindraconst, vindrarecords
    keys = list(vars(cppmod))
    assert [k for k in keys if not k.startswith('__')] == [
        'newfactory', 'C', 'LoopData', 'SynapseData', 'NodeData', 'LayerData',
        'GrafteryError', 'graftery']
    assert keys.index('__doc__') < keys.index('newfactory')
    assert cppmod.__doc__ == 'Workshop for neural network\n'
    assert type(cppmod.newfactory) is int and cppmod.newfactory == 4
    assert cppmod.C is vindraconst
    for name in ('LoopData', 'SynapseData', 'NodeData', 'LayerData'):
        assert getattr(cppmod, name) is getattr(vindrarecords, name)


def test_exception_class(cppmod):
    E = cppmod.GrafteryError
    assert E.__bases__ == (Exception,)
    assert E.__doc__ is None
    assert (E.__module__, E.__name__, E.__qualname__) == (MODNAME, 'GrafteryError', 'GrafteryError')
    with pytest.raises(E):
        raise E('x')


def test_class_frame(cppmod):
    g = cppmod.graftery
    assert g.__bases__ == (object,)
    assert type(g) is type
    assert g.__doc__ == CLASS_DOC
    assert (g.__module__, g.__name__, g.__qualname__) == (MODNAME, 'graftery', 'graftery')
    ns = vars(g)
    assert [k for k in ns if k == '__init__' or not k.startswith('_')] == OPS
    assert set(k for k in ns if k.startswith('__')) <= {
        '__init__', '__module__', '__doc__', '__dict__', '__weakref__', '__new__',
        '__dictoffset__', '__weaklistoffset__', '__qualname__'}
    for name in OPS:
        assert getattr(g, name).__doc__ == DOCS.get(ALIASES.get(name, name)), name
        assert getattr(g, name).__name__ == ALIASES.get(name, name)
        assert getattr(g, name).__qualname__ == 'graftery.' + ALIASES.get(name, name)
    assert ns['__init__'].__doc__ is None


def test_aliases_are_the_same_objects(mod):
    g = mod.graftery
    for alias, target in ALIASES.items():
        assert vars(g)[alias] is vars(g)[target]
        assert getattr(g, alias) is getattr(g, target)


def test_signatures_match_the_transcription(cppmod, pymod):
    import inspect
    w, p = cppmod.graftery(), pymod.graftery()
    for name in OPS:
        cs, ps = inspect.signature(getattr(w, name)), inspect.signature(getattr(p, name))
        assert str(cs) == str(ps), name
        assert cs == ps, name
        for a, b in zip(cs.parameters.values(), ps.parameters.values()):
            assert type(a.default) is type(b.default), (name, a.name)


def test_instances(mod):
    w = mod.graftery()
    assert w.driver is None
    assert vars(w) == {'driver': None}
    w.note = 1
    assert w.__dict__ == {'driver': None, 'note': 1}
    ref = weakref.ref(w)
    assert ref() is w
    w.me = w
    del w
    gc.collect()
    assert ref() is None
    e = object()
    assert mod.graftery(e).driver is e
    assert mod.graftery(target=e).driver is e
    assert mod.graftery.__init__(mod.graftery(), e) is None


def test_subclassing_and_cooperative_init(mod):
    calls = []

    class Mixin:
        def __init__(self, *args):
            calls.append(args)
            super().__init__()

    class Sub(mod.graftery, Mixin):
        pass
    s = Sub('engine')
    assert s.driver == 'engine' and calls == [()]
    assert isinstance(s, mod.graftery)
    assert Sub.addLink is mod.graftery.addLink


def test_init_looks_up_the_class_name_at_call_time(mod):
    cls = mod.graftery
    restore = without(mod, 'graftery')
    try:
        with pytest.raises(NameError):
            cls(1)
        mod.graftery = int      # super(int, workshop) is refused by the interpreter
        with pytest.raises(TypeError):
            cls(1)
    finally:
        restore()


@pytest.mark.parametrize('factory', [4, '0', 'x', [0], 1.5, -1, True, object()])
def test_true_settings_take_the_delegation_path(mod, factory):
    log_rig = Rig(mod)
    try:
        mod.newfactory = factory
        xml = object()
        log_rig.log.script['driver.toFullXML()'] = ret(xml)
        assert log_rig.w.modelXML() is xml
        assert log_rig.w.reinitModel() is None
        assert not any(e.startswith('set') for e in log_rig.log.events)
    finally:
        log_rig.restore()


@pytest.mark.parametrize('factory', [0, False, None, 0.0, '', [], (), {}])
def test_false_settings_take_the_record_path(mod, factory):
    r = Rig(mod)
    try:
        mod.newfactory = factory
        r.log.script['driver.NMLstring'] = len          # returned, never called
        assert r.w.modelXML() is len
        assert r.w.reinitModel() is None
        assert r.log.events == ['get driver.NMLstring', 'get C.MA_REINIT_MODEL',
                                'set driver.action = C.MA_REINIT_MODEL']
    finally:
        r.restore()


def test_reinitModel_and_modelXML_logs(rig):
    xml = 'x'
    assert check(rig, 'reinitModel()', 'bool newfactory') is None
    assert check(rig, 'modelXML()', """
        bool newfactory
        get driver.toFullXML
        call driver.toFullXML()""", script={'driver.toFullXML()': ret(xml)}) is xml
    assert check(rig, 'modelXML()', """
        bool newfactory
        get driver.NMLstring""", 0, script={'driver.NMLstring': xml}) is xml


def test_reinitModel_reads_the_code_before_the_engine(mod):
    r = Rig(mod)
    try:
        r.cls = spy_class(mod.graftery, r.log)
        r.w = r.cls(r.engine)
        assert check(r, 'reinitModel()', """
            self.reinitModel
            bool newfactory
            get C.MA_REINIT_MODEL
            self.driver
            set driver.action = C.MA_REINIT_MODEL""", 0) is None
    finally:
        r.restore()


def test_raising_truth_test_of_the_setting(rig):
    boom = ArithmeticError('no truth')
    rig.factory(Raise(boom))
    for call in (rig.w.reinitModel, rig.w.modelXML, lambda: rig.w.deleteNode(1, 2)):
        rig.log.clear()
        with pytest.raises(ArithmeticError) as err:
            call()
        assert err.value is boom
        assert rig.log.events == ['bool newfactory']
    rig.log.clear()
    rig.w.addNode()        # does not consult the setting
    assert 'bool newfactory' not in rig.log.events


@pytest.mark.parametrize('call', ['reinitModel(1)', 'modelXML(None)', 'reinitModel(x=1)'])
def test_no_argument_operations(mod, call):
    w = mod.graftery()
    with pytest.raises(TypeError):
        eval('w.' + call)


def without(mod, name):
    """Deletes a module global; gives a function that puts the namespace
    back exactly as it was, order included."""
    saved = list(vars(mod).items())
    delattr(mod, name)

    def restore():
        d = vars(mod)
        d.clear()
        d.update(saved)
    return restore


@pytest.mark.parametrize('name,call,factory,before', [
    ('newfactory', 'deleteNode(1, 2)', True, []),
    ('newfactory', 'modelXML()', True, []),
    ('C', 'compactModel()', True, ['get driver.modifyModel']),
    ('C', 'reinitModel()', 0, ['bool newfactory']),
    ('NodeData', 'addNode()', True, []),
    ('NodeData', 'deleteNode()', 0, ['bool newfactory']),
    ('SynapseData', 'addLink()', 0, ['bool newfactory']),
    ('SynapseData', 'modifyLink()', True, []),
    ('LayerData', 'addLayer()', True, []),
    ('LayerData', 'addLayers([])', True, []),
    ('LoopData', 'addLoop()', True, []),
])
def test_deleted_module_names_raise_NameError(rig, name, call, factory, before):
    rig.factory(factory)
    restore = without(rig.mod, name)
    try:
        rig.log.clear()
        with pytest.raises(NameError) as err:
            eval('w.' + call, {'w': rig.w})
        assert repr(name) in str(err.value)
        assert rig.log.events == before
    finally:
        restore()


def test_setting_found_among_builtins(rig):
    restore = without(rig.mod, 'newfactory')
    builtins.newfactory = 0
    try:
        rig.log.clear()
        rig.w.modelXML()
        assert rig.log.events == ['get driver.NMLstring']
    finally:
        del builtins.newfactory
        restore()


def test_builtins_are_those_of_the_interpreter(rig):
    # As for a function of an imported Python module: code run under builtins
    # of its own changes neither `super`, which __init__ finds among the
    # builtins, nor the setting found there.
    def fake_super(*args):
        raise AssertionError("the caller's super")
    caller = {'w': rig.w, 'cls': rig.mod.graftery,
              '__builtins__': {'super': fake_super, 'newfactory': 4}}
    exec('made = cls("engine")', caller)
    assert caller['made'].driver == 'engine'
    restore = without(rig.mod, 'newfactory')
    builtins.newfactory = 0
    try:
        rig.log.clear()
        exec('w.modelXML()', caller)
        assert rig.log.events == ['get driver.NMLstring']
    finally:
        del builtins.newfactory
        restore()


@pytest.mark.skipif(sys.version_info < (3, 13), reason='the interpreter manages the dict of both from 3.13 on')
def test_instance_layout_as_a_class_statement(cppmod):
    class Plain:
        pass
    g = cppmod.graftery
    assert g.__dictoffset__ == Plain.__dictoffset__ == -1
    w = g(None)
    w.__dict__ = {'driver': 'replaced', 'extra': 1}
    assert (w.driver, w.extra, vars(w)) == ('replaced', 1, {'driver': 'replaced', 'extra': 1})
    with pytest.raises(TypeError, match='must be set to a dictionary'):
        w.__dict__ = []
    assert w.driver == 'replaced'
