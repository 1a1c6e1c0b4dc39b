"""Inputs and outputs: addInput, isolateInput, setOutputParams."""
import pytest

from recording import check, ret, stubbed


def info(counts):
    return lambda key: counts[key if not isinstance(key, tuple) else key[1]]


def test_addInput_defaults_add_an_unconnected_node(rig):
    stubbed(rig, 'addNode', 'addSynapse')
    res = check(rig, 'addInput()', """
        get C.PS_KEEP_LINKS
        call self.addNode(name='', layerindex=0, nodeindex=-1, activation='', style=C.PS_KEEP_LINKS)""")
    assert repr(res) == 'addNode#1'


@pytest.mark.parametrize('factory', [True, 0])
def test_addInput_connect_links_to_every_node_of_layer_1(rig, factory):
    stubbed(rig, 'addNode', 'addSynapse')
    rig.log.script['driver.info[]'] = info({'C.II_P_LAYER_LENGTH': 3})
    res = check(rig, "addInput(2, 'x', 'TANH', rec)", """
        bool rec
        call self.addNode(name='x', layerindex=0, nodeindex=2, activation='TANH', style=0)
        bool rec
        get driver.info
        get C.II_P_LAYER_LENGTH
        getitem driver.info[(1, C.II_P_LAYER_LENGTH)]
        call self.addSynapse(originlayer=0, originindex=2, targetlayer=1, targetindex=0)
        call self.addSynapse(originlayer=0, originindex=2, targetlayer=1, targetindex=1)
        call self.addSynapse(originlayer=0, originindex=2, targetlayer=1, targetindex=2)""",
        factory, recs={'rec': {}})
    assert repr(res) == 'addNode#1'


def test_addInput_connect_with_empty_layer_1(rig):
    stubbed(rig, 'addNode', 'addSynapse')
    rig.log.script['driver.info[]'] = info({'C.II_P_LAYER_LENGTH': 0})
    check(rig, 'addInput(connect=True)', """
        call self.addNode(name='', layerindex=0, nodeindex=-1, activation='', style=0)
        get driver.info
        get C.II_P_LAYER_LENGTH
        getitem driver.info[(1, C.II_P_LAYER_LENGTH)]""")


@pytest.mark.parametrize('factory', [True, 0])
def test_addInput_full_path(rig, factory):
    """Without overrides the node and its links come out of addNode and
    addSynapse (record path for the node, the link by the setting)."""
    rig.log.script['driver.info[]'] = info({'C.II_P_LAYER_LENGTH': 1})
    link = ("""
        bool newfactory
        get driver.mainModel
        get driver.mainModel.createLink
        call driver.mainModel.createLink((1, 0), (0, -1), value=0.0, style=0, name='')"""
            if factory else """
        bool newfactory
        call SynapseData(name='', originlayer=0, originindex=-1, targetlayer=1, targetindex=0, style=0, netindex=0, value=0.0)
        get driver.modifyModel
        get C.ADDLINK
        call driver.modifyModel(SynapseData#1, C.ADDLINK)""")
    check(rig, "addInput(name='in', connect=1)", """
        call NodeData(name='in', isnetname=0, layerindex=0, nodeindex=-1, activation='', nodeID=0, nodetype=1, style=0, nodeposition=0, value=0.0, netindex=-1)
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(NodeData#1, C.ADDNODE)
        get driver.info
        get C.II_P_LAYER_LENGTH
        getitem driver.info[(1, C.II_P_LAYER_LENGTH)]""" + link, factory)


def test_isolateInput_delegates_without_check(rig):
    result = object()
    for index in (5, -1):
        res = check(rig, 'isolateInput(%d)' % index, """
            bool newfactory
            get driver.mainModel
            get driver.mainModel.isolateInput
            get C.LS_TELQUEL
            call driver.mainModel.isolateInput(%d, C.LS_TELQUEL)""" % index,
            script={'driver.mainModel.isolateInput()': ret(result)})
        assert res is result


@pytest.mark.parametrize('index', [3, -1, 7])
def test_isolateInput_out_of_range_raises_bare_IndexError(rig, index):
    rig.factory(0)
    rig.log.script['driver.info[]'] = info({'C.INPUT_COUNT': 3})
    rig.log.clear()
    with pytest.raises(IndexError) as err:
        rig.w.isolateInput(index)
    assert type(err.value) is IndexError and err.value.args == ()
    assert rig.log.events == ['bool newfactory', 'get driver.info', 'get C.INPUT_COUNT',
                              'getitem driver.info[C.INPUT_COUNT]']


def test_isolateInput_record_path_deletes_towards_every_node(rig):
    stubbed(rig, 'deleteLink')
    rig.log.script['driver.info[]'] = info({'C.INPUT_COUNT': 1, 'C.LAYER_COUNT': 3})
    rig.log.script['driver.layerLength()'] = lambda layer: [2, 3, 1][layer]
    expected = """
        bool newfactory
        get driver.info
        get C.INPUT_COUNT
        getitem driver.info[C.INPUT_COUNT]
        get driver.info
        get C.LAYER_COUNT
        getitem driver.info[C.LAYER_COUNT]"""
    for layer, size in enumerate([2, 3, 1]):
        expected += '\nget driver.layerLength\ncall driver.layerLength(%d)' % layer
        for j in range(size):
            expected += ('\nget C.LS_TELQUEL\ncall self.deleteLink(originlayer=0, originindex=0, '
                         'targetlayer=%d, targetindex=%d, style=C.LS_TELQUEL)' % (layer, j))
    assert check(rig, 'isolateInput(0)', expected, 0) is None


def test_isolateInput_record_path_full(rig):
    rig.log.script['driver.info[]'] = info({'C.INPUT_COUNT': 2, 'C.LAYER_COUNT': 1})
    rig.log.script['driver.layerLength()'] = ret(1)
    check(rig, 'isolateInput(index=1)', """
        bool newfactory
        get driver.info
        get C.INPUT_COUNT
        getitem driver.info[C.INPUT_COUNT]
        get driver.info
        get C.LAYER_COUNT
        getitem driver.info[C.LAYER_COUNT]
        get driver.layerLength
        call driver.layerLength(0)
        get C.LS_TELQUEL
        bool newfactory
        call SynapseData(originlayer=0, originindex=1, targetlayer=0, targetindex=0, style=C.LS_TELQUEL, netindex=0)
        get driver.modifyModel
        get C.DELETELINK
        call driver.modifyModel(SynapseData#1, C.DELETELINK)""", 0)


def test_setOutputParams_delegates(rig):
    result = object()
    assert check(rig, "setOutputParams('o', 'TANH', 2)", """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.setOutputParams
        call driver.mainModel.setOutputParams('o', 'TANH', 2)""",
        script={'driver.mainModel.setOutputParams()': ret(result)}) is result
    check(rig, 'setOutputParams()', """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.setOutputParams
        call driver.mainModel.setOutputParams('', '', -1)""")


def output_update(ind, name=None, suffix=False):
    node = 'out%d' % ind
    text = """
        get driver.getNodeInfo
        call driver.getNodeInfo(3, %d)
        get C.getActivIndex
        call C.getActivIndex('SIG')
        set %s.activation = getActivIndex#1""" % (ind, node)
    if name:
        text += '\nset %s.name = %r' % (node, name)
        if suffix:
            text += '\nget %s.name\nset %s.name = %r' % (node, node, '%s_%d' % (name, ind))
    return text + """
        get driver.modifyModel
        get C.MODIFYNODE
        call driver.modifyModel(%s, C.MODIFYNODE)""" % node


COUNTS = """
        bool newfactory
        get driver.info
        get C.LAYER_COUNT
        getitem driver.info[C.LAYER_COUNT]
        get driver.info
        get C.OUTPUT_COUNT
        getitem driver.info[C.OUTPUT_COUNT]"""


@pytest.mark.parametrize('call,expected', [
    ("setOutputParams(activ='SIG')", COUNTS + ''.join(output_update(i) for i in range(3))),
    ("setOutputParams('out', 'SIG')",
     COUNTS + ''.join(output_update(i, 'out', i > 0) for i in range(3))),
    ("setOutputParams('y', 'SIG', 1)", COUNTS + output_update(1, 'y')),
    ("setOutputParams('y', 'SIG', 0)", COUNTS + output_update(0, 'y')),
    ("setOutputParams('', 'SIG', 3)", COUNTS + ''.join(output_update(i) for i in range(3))),
    ("setOutputParams(index=-7, activ='SIG')", COUNTS + ''.join(output_update(i) for i in range(3))),
])
def test_setOutputParams_record_path(rig, call, expected):
    rig.log.script.update({
        'driver.info[]': info({'C.LAYER_COUNT': 4, 'C.OUTPUT_COUNT': 3}),
        'driver.getNodeInfo()': lambda layer, ind: rig.log.rec('out%d' % ind),
        'C.getActivIndex()': lambda activ: rig.log.rec('getActivIndex#1'),
    })
    assert check(rig, call, expected, 0) is None


def test_setOutputParams_without_outputs(rig):
    rig.log.script['driver.info[]'] = info({'C.LAYER_COUNT': 2, 'C.OUTPUT_COUNT': 0})
    assert check(rig, 'setOutputParams(index=0)', COUNTS, 0) is None
