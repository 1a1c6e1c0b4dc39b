"""Layer editing: addLayer with start values, addLayers, deleteLayer,
compactModel."""
import pytest

from recording import check, ret, stubbed

LAYER_DEFAULTS = ("call LayerData(name='', index=0, length=0, activfunc='TANH', "
                  "ntype=1, style=0)")
ADD = """
        get driver.modifyModel
        get C.ADDLAYER
        call driver.modifyModel(%s, C.ADDLAYER)"""


def start_value(layer, i, value, node):
    return """
        get driver.getNodeInfo
        call driver.getNodeInfo(layerindex=%s, nodeindex=%d)
        set %s.value = %r
        get driver.modifyModel
        get C.MODIFYNODE
        call driver.modifyModel(%s, C.MODIFYNODE)""" % (layer, i, node, value, node)


CASES = [
    ('addLayer()', LAYER_DEFAULTS + ADD % 'LayerData#1'),
    ("addLayer('h', 2, 3, 'SIGMOID', 2, None, 1)",
     "call LayerData(name='h', index=2, length=3, activfunc='SIGMOID', ntype=2, style=1)"
     + ADD % 'LayerData#1'),
    ('addLayer(index=2, length=3, value=0.0)',
     "call LayerData(name='', index=2, length=3, activfunc='TANH', ntype=1, style=0)"
     + ADD % 'LayerData#1' + ''.join(
         start_value(2, i, 0.0, 'getNodeInfo#%d' % (2 + 2 * i)) for i in range(3))),
    # 0 is a start value; the loop runs over the argument, the record is ignored
    ('addLayer(index=1, length=2, value=0, layerdata=rec)', '\nbool rec' + ADD % 'rec' + ''.join(
        start_value(1, i, 0, 'getNodeInfo#%d' % (2 + 2 * i)) for i in range(2))),
    ('addLayer(layerdata=rec, value=1.0)', '\nbool rec' + ADD % 'rec'),
    ('addLayer(length=-1, value=1.0)',
     "call LayerData(name='', index=0, length=-1, activfunc='TANH', ntype=1, style=0)"
     + ADD % 'LayerData#1'),
    ("addLayer(layerdata='')", LAYER_DEFAULTS + ADD % 'LayerData#1'),
    ('compactModel()', """
        get driver.modifyModel
        get C.COMPACTMODEL
        call driver.modifyModel(0, C.COMPACTMODEL)"""),
    ('compactModel(rec)', """
        get driver.modifyModel
        get C.COMPACTMODEL
        call driver.modifyModel(rec, C.COMPACTMODEL)"""),
]


@pytest.mark.parametrize('call,expected', CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize('factory', [True, 0])
def test_layer_calls(rig, call, expected, factory):
    result = object()
    n = iter(range(1, 100))
    script = {'driver.modifyModel()': lambda rec, code: result if code != 'C.MODIFYNODE' else None,
              'driver.getNodeInfo()': lambda **kw: rig.log.rec('getNodeInfo#%d' % (2 * next(n)))}
    assert check(rig, call, expected, factory, recs={'rec': {}}, script=script) is result


DELETE_CASES = [
    ('deleteLayer()', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.deleteLayer
        call driver.mainModel.deleteLayer(-2, 0)"""),
    ('deleteLayer(1, 2, layerdata=rec)', True, """
        bool newfactory
        bool rec
        get rec.index
        get rec.stylePos
        get driver.mainModel
        get driver.mainModel.deleteLayer
        call driver.mainModel.deleteLayer(5, 6)"""),
    ('deleteLayer(5, 1)', 0, """
        bool newfactory
        call LayerData(index=5, style=1)
        get driver.modifyModel
        get C.DELETELAYER
        call driver.modifyModel(LayerData#1, C.DELETELAYER)"""),
    ('deleteLayer(layerdata=rec)', 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.DELETELAYER
        call driver.modifyModel(rec, C.DELETELAYER)"""),
    ('deleteLayer(layerdata=[])', 0, """
        bool newfactory
        call LayerData(index=-2, style=0)
        get driver.modifyModel
        get C.DELETELAYER
        call driver.modifyModel(LayerData#1, C.DELETELAYER)"""),
]


@pytest.mark.parametrize('call,factory,expected', DELETE_CASES,
                         ids=['%s-%s' % (c[0], c[1]) for c in DELETE_CASES])
def test_deleteLayer_calls(rig, call, factory, expected):
    result = object()
    script = {'driver.modifyModel()': ret(result), 'driver.mainModel.deleteLayer()': ret(result)}
    assert check(rig, call, expected, factory, recs={'rec': dict(index=5, stylePos=6, style=7)},
                 script=script) is result


@pytest.mark.parametrize('call,expected', [
    ('addLayers(None)', ''),
    ('addLayers([])', 'isinstance [], LayerData'),
    ('addLayers(rec)', """
        isinstance rec, LayerData
        call self.addLayer(layerdata=rec)"""),
    ('addLayers([rec, None])', """
        isinstance [rec, None], LayerData
        call self.addLayer(layerdata=rec)
        call self.addLayer(layerdata=None)"""),
    ('addLayers(layerAdd=(r for r in [rec, 0]))', """
        call self.addLayer(layerdata=rec)
        call self.addLayer(layerdata=0)"""),
])
def test_addLayers_calls_addLayer_through_the_instance(rig, call, expected):
    stubbed(rig, 'addLayer')
    rig.log.script['isinstance rec'] = True
    if 'for r in' in call:
        expected = 'isinstance <generator>, LayerData' + expected
    assert check(rig, call, expected, recs={'rec': {}}) is None


def test_addLayers_with_a_record_then_a_default_layer(rig):
    rig.log.script['isinstance rec'] = True
    check(rig, 'addLayers([rec, None])', """
        isinstance [rec, None], LayerData
        bool rec
        get driver.modifyModel
        get C.ADDLAYER
        call driver.modifyModel(rec, C.ADDLAYER)
        """ + LAYER_DEFAULTS + ADD % 'LayerData#1', recs={'rec': {}})


@pytest.mark.parametrize('bad', [3, 2.5, object()])
def test_addLayers_rejects_non_iterables_before_any_engine_call(rig, bad):
    rig.log.clear()
    with pytest.raises(TypeError):
        rig.w.addLayers(bad)
    assert all(not e.startswith('call driver') for e in rig.log.events)


def test_start_values_need_an_integer_length_after_the_add(rig):
    rig.log.clear()
    with pytest.raises(TypeError):
        rig.w.addLayer(length=2.0, value=1.0)
    assert rig.log.events[-1] == 'call driver.modifyModel(LayerData#1, C.ADDLAYER)'
