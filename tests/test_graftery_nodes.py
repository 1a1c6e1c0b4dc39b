"""Node editing: the exact engine calls of addNode, deleteNode, moveNode,
mergeNode and setNodeValue on both paths."""
import pytest

from recording import check, ret

NODE_DEFAULTS = ("call NodeData(name='', isnetname=0, layerindex=-2, nodeindex=-1, "
                 "activation='', nodeID=0, nodetype=1, style=0, nodeposition=0, "
                 "value=0.0, netindex=-1)")
REC = dict(layerIndex=1, nodeindex=2, stylePos=7, originlayer=11, originindex=12,
           targetlayer=13, targetindex=14, style=15, inputbool=0, outputbool=1)

CASES = [
    # addNode never looks at newfactory
    ('addNode()', True, NODE_DEFAULTS + """
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(NodeData#1, C.ADDNODE)"""),
    ('addNode()', 0, NODE_DEFAULTS + """
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(NodeData#1, C.ADDNODE)"""),
    ("addNode(1, 2, 'n', 'TANH', 3, 4, 5, 6, 7.5, 8, 0)", True, """
        call NodeData(name='n', isnetname=0, layerindex=1, nodeindex=2, activation='TANH', nodeID=3, nodetype=4, style=5, nodeposition=6, value=7.5, netindex=8)
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(NodeData#1, C.ADDNODE)"""),
    ("addNode(4, name='x', nodedata=[])", 0, """
        call NodeData(name='x', isnetname=0, layerindex=4, nodeindex=-1, activation='', nodeID=0, nodetype=1, style=0, nodeposition=0, value=0.0, netindex=-1)
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(NodeData#1, C.ADDNODE)"""),
    ("addNode(9, 9, 'x', nodedata=rec)", 0, """
        bool rec
        get driver.modifyModel
        get C.ADDNODE
        call driver.modifyModel(rec, C.ADDNODE)"""),
    # deleteNode
    ('deleteNode(3, 5)', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.deleteNode
        call driver.mainModel.deleteNode(3, 5, 0)"""),
    ('deleteNode(3, 5, 6, 8, rec)', True, """
        bool newfactory
        bool rec
        get rec.layerIndex
        get rec.nodeindex
        get rec.stylePos
        get driver.mainModel
        get driver.mainModel.deleteNode
        call driver.mainModel.deleteNode(1, 2, 7)"""),
    ('deleteNode(3, 5)', 0, """
        bool newfactory
        call NodeData('', 0, 3, 5, netindex=-1, style=0, activation='')
        get driver.modifyModel
        get C.DELETENODE
        call driver.modifyModel(NodeData#1, C.DELETENODE)"""),
    ('deleteNode(3, 5, 6, 8, nodedata=0)', 0, """
        bool newfactory
        call NodeData('', 0, 3, 5, netindex=8, style=6, activation='')
        get driver.modifyModel
        get C.DELETENODE
        call driver.modifyModel(NodeData#1, C.DELETENODE)"""),
    ('deleteNode(nodedata=rec)', 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.DELETENODE
        call driver.modifyModel(rec, C.DELETENODE)"""),
    # moveNode: target before origin
    ('moveNode(1, 2, 3, 4)', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.moveNode
        call driver.mainModel.moveNode((3, 4), (1, 2), style=0)"""),
    ('moveNode(1, 2, 3, 4, 5, 6, rec)', True, """
        bool newfactory
        bool rec
        get rec.originlayer
        get rec.originindex
        get rec.targetlayer
        get rec.targetindex
        get rec.style
        get driver.mainModel
        get driver.mainModel.moveNode
        call driver.mainModel.moveNode((13, 14), (11, 12), style=15)"""),
    ('moveNode(1, 2, 3, 4, 5, 6)', 0, """
        bool newfactory
        call SynapseData(originlayer=1, originindex=2, targetlayer=3, targetindex=4, style=5, netindex=6)
        get driver.modifyModel
        get C.MOVENODE
        call driver.modifyModel(SynapseData#1, C.MOVENODE)"""),
    ('moveNode(synapsedata=rec)', 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.MOVENODE
        call driver.modifyModel(rec, C.MOVENODE)"""),
    # mergeNode: flags under the keywords inputs and outputs
    ('mergeNode(1, 2, 3, 4, 0, 1)', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.mergeNode
        call driver.mainModel.mergeNode((3, 4), (1, 2), inputs=0, outputs=1)"""),
    ('mergeNode(synapsedata=rec)', True, """
        bool newfactory
        bool rec
        get rec.originlayer
        get rec.originindex
        get rec.targetlayer
        get rec.targetindex
        get rec.inputbool
        get rec.outputbool
        get driver.mainModel
        get driver.mainModel.mergeNode
        call driver.mainModel.mergeNode((13, 14), (11, 12), inputs=0, outputs=1)"""),
    ('mergeNode(1, 2, 3, 4, 0, 1, 9)', 0, """
        bool newfactory
        call SynapseData(originlayer=1, originindex=2, targetlayer=3, targetindex=4, inputbool=0, outputbool=1, netindex=9)
        get driver.modifyModel
        get C.MERGENODE
        call driver.modifyModel(SynapseData#1, C.MERGENODE)"""),
    ('mergeNode()', 0, """
        bool newfactory
        call SynapseData(originlayer=-2, originindex=-1, targetlayer=-2, targetindex=-1, inputbool=1, outputbool=1, netindex=-1)
        get driver.modifyModel
        get C.MERGENODE
        call driver.modifyModel(SynapseData#1, C.MERGENODE)"""),
    ('mergeNode(synapsedata=rec)', 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.MERGENODE
        call driver.modifyModel(rec, C.MERGENODE)"""),
]


@pytest.mark.parametrize('call,factory,expected', CASES,
                         ids=['%s-%s' % (c[0], c[1]) for c in CASES])
def test_node_calls(rig, call, factory, expected):
    result = object()
    script = {'driver.modifyModel()': ret(result),
              'driver.mainModel.deleteNode()': ret(result),
              'driver.mainModel.moveNode()': ret(result),
              'driver.mainModel.mergeNode()': ret(result)}
    res = check(rig, call, expected, factory, recs={'rec': REC}, script=script)
    assert res is result


@pytest.mark.parametrize('factory', [True, 0])
def test_setNodeValue_edits_engine_record_and_returns_none(rig, factory):
    node = rig.log.rec('node')
    res = check(rig, 'setNodeValue(2, 3, 0, 0.5)', """
        get driver.getNodeInfo
        call driver.getNodeInfo(2, 3, 0)
        get C.PS_KEEP_LINKS
        set node.style = C.PS_KEEP_LINKS
        set node.value = 0.5
        get driver.modifyModel
        get C.MODIFYNODE
        call driver.modifyModel(node, C.MODIFYNODE)""", factory,
        script={'driver.getNodeInfo()': ret(node),
                'driver.modifyModel()': ret('ignored')})
    assert res is None
    check(rig, 'setNodeValue()', """
        get driver.getNodeInfo
        call driver.getNodeInfo(0, 0, 0)
        get C.PS_KEEP_LINKS
        set node.style = C.PS_KEEP_LINKS
        set node.value = 0.0
        get driver.modifyModel
        get C.MODIFYNODE
        call driver.modifyModel(node, C.MODIFYNODE)""", factory)
