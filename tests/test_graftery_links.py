"""Link editing: addLink, deleteLink, modifyLink (and their aliases) and
nodeSynapseList."""
import pytest

from recording import check, ret

REC = dict(originlayer=11, originindex=12, targetlayer=13, targetindex=14,
           name='rn', style=15, value=9.5, netindex=16)
SYN_DEFAULTS = ("call SynapseData(name='', originlayer=-2, originindex=-1, targetlayer=-2, "
                "targetindex=-1, style=0, netindex=0, value=0.0)")

CASES = [
    ('addLink(1, 2, 3, 4)', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.createLink
        call driver.mainModel.createLink((3, 4), (1, 2), value=0.0, style=0, name='')"""),
    # the record gives endpoints, name and style; the value stays the argument's
    ('addLink(1, 2, 3, 4, value=2.5, synapsedata=rec)', True, """
        bool newfactory
        bool rec
        get rec.originlayer
        get rec.originindex
        get rec.targetlayer
        get rec.targetindex
        get rec.name
        get rec.style
        get driver.mainModel
        get driver.mainModel.createLink
        call driver.mainModel.createLink((13, 14), (11, 12), value=2.5, style=15, name='rn')"""),
    ('addLink(synapsedata=[])', True, """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.createLink
        call driver.mainModel.createLink((-2, -1), (-2, -1), value=0.0, style=0, name='')"""),
    ("addLink(1, 2, 3, 4, 'n', 5, 6, 7.5)", 0, """
        bool newfactory
        call SynapseData(name='n', originlayer=1, originindex=2, targetlayer=3, targetindex=4, style=5, netindex=6, value=7.5)
        get driver.modifyModel
        get C.ADDLINK
        call driver.modifyModel(SynapseData#1, C.ADDLINK)"""),
    ('addLink(synapsedata=0)', 0, """
        bool newfactory
        """ + SYN_DEFAULTS + """
        get driver.modifyModel
        get C.ADDLINK
        call driver.modifyModel(SynapseData#1, C.ADDLINK)"""),
    ("addSynapse(1, 2, 3, 4, 'n', synapsedata=rec)", 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.ADDLINK
        call driver.modifyModel(rec, C.ADDLINK)"""),
    # deleteLink goes to the engine itself, not to its main model
    ('deleteLink(1, 2, 3, 4, 5, 6)', True, """
        bool newfactory
        get driver.deleteLink
        call driver.deleteLink((3, 4), (1, 2), style=5)"""),
    ('deleteSynapse(synapsedata=rec)', True, """
        bool newfactory
        bool rec
        get rec.originlayer
        get rec.originindex
        get rec.targetlayer
        get rec.targetindex
        get rec.style
        get driver.deleteLink
        call driver.deleteLink((13, 14), (11, 12), style=15)"""),
    ('deleteLink(1, 2, 3, 4, 5, 6)', 0, """
        bool newfactory
        call SynapseData(originlayer=1, originindex=2, targetlayer=3, targetindex=4, style=5, netindex=6)
        get driver.modifyModel
        get C.DELETELINK
        call driver.modifyModel(SynapseData#1, C.DELETELINK)"""),
    ('deleteLink(synapsedata=rec)', 0, """
        bool newfactory
        bool rec
        get driver.modifyModel
        get C.DELETELINK
        call driver.modifyModel(rec, C.DELETELINK)"""),
    # modifyLink: name first, one path whatever the setting
    ("modifyLink('w', 0, 1, 1, 2)", True, """
        call SynapseData(name='w', originlayer=0, originindex=1, targetlayer=1, targetindex=2, style=0, netindex=0, value=0.0)
        get driver.modifyModel
        get C.MODIFYLINK
        call driver.modifyModel(SynapseData#1, C.MODIFYLINK)"""),
    ("modifySynapse('w', 0, 1, 1, 2, 3, 4, 5.5)", 0, """
        call SynapseData(name='w', originlayer=0, originindex=1, targetlayer=1, targetindex=2, style=3, netindex=4, value=5.5)
        get driver.modifyModel
        get C.MODIFYLINK
        call driver.modifyModel(SynapseData#1, C.MODIFYLINK)"""),
    ("modifyLink('w', synapsedata=rec)", 0, """
        bool rec
        get driver.modifyModel
        get C.MODIFYLINK
        call driver.modifyModel(rec, C.MODIFYLINK)"""),
]


@pytest.mark.parametrize('call,factory,expected', CASES,
                         ids=['%s-%s' % (c[0], c[1]) for c in CASES])
def test_link_calls(rig, call, factory, expected):
    result = object()
    script = {'driver.modifyModel()': ret(result),
              'driver.deleteLink()': ret(result),
              'driver.mainModel.createLink()': ret(result)}
    assert check(rig, call, expected, factory, recs={'rec': REC}, script=script) is result


def test_none_result_is_returned(rig):
    rig.log.script['driver.mainModel.createLink()'] = ret(None)
    assert rig.w.addLink() is None


def child_info(children):
    def info(key):
        nid, code = key
        if code == 'C.II_P_SYN_CHILDREN':
            assert nid == 7
            return children
        assert code == 'C.II_P_SYN_CHILD_NUM'
        return 'syn%d' % nid
    return info


@pytest.mark.parametrize('factory', [True, 0])
def test_nodeSynapseList_reads_children_with_stride(rig, factory):
    node = rig.log.rec('node', nodeID=7)
    script = {'driver.getNodeInfo()': ret(node), 'driver.info[]': child_info(3)}
    per_child = """
        get driver.info
        get C.II_P_SYN_CHILD_NUM
        getitem driver.info[({key}, C.II_P_SYN_CHILD_NUM)]
        get driver.getSynapseInfo
        call driver.getSynapseInfo(SynID='syn{key}')"""
    res = check(rig, 'nodeSynapseList(2, 3)', """
        get driver.getNodeInfo
        call driver.getNodeInfo(layerindex=2, nodeindex=3, nodedata=None)
        get node.nodeID
        get driver.info
        get C.II_P_SYN_CHILDREN
        getitem driver.info[(7, C.II_P_SYN_CHILDREN)]""" + ''.join(
        per_child.format(key=7 + 65536 * i) for i in range(3)), factory, script=script)
    assert type(res) is list
    assert [repr(r) for r in res] == ['getSynapseInfo#1', 'getSynapseInfo#2', 'getSynapseInfo#3']


def test_nodeSynapseList_without_children(rig):
    node = rig.log.rec('node', nodeID=7)
    script = {'driver.getNodeInfo()': ret(node), 'driver.info[]': child_info(0)}
    res = check(rig, 'nodeSynapseList(nodedata=rec)', """
        get driver.getNodeInfo
        call driver.getNodeInfo(layerindex=-1, nodeindex=-1, nodedata=rec)
        get node.nodeID
        get driver.info
        get C.II_P_SYN_CHILDREN
        getitem driver.info[(7, C.II_P_SYN_CHILDREN)]""", recs={'rec': {}}, script=script)
    assert res == []


def test_nodeSynapseList_gives_a_new_list_each_time(rig):
    node = rig.log.rec('node', nodeID=7)
    rig.log.script.update({'driver.getNodeInfo()': ret(node), 'driver.info[]': child_info(0)})
    assert rig.w.nodeSynapseList() is not rig.w.nodeSynapseList()


def test_nodeSynapseList_computes_each_key_with_plus(rig):
    """The identifier is added to 65536 * i for every child, the first included."""
    from recording import Const
    nid = Const(rig.log, 'nid')
    node = rig.log.rec('node', nodeID=nid)
    rig.log.script.update({'driver.getNodeInfo()': ret(node),
                           'driver.info[]': lambda key: 2 if key[1] == 'C.II_P_SYN_CHILDREN' else 's'})
    check(rig, 'nodeSynapseList()', """
        get driver.getNodeInfo
        call driver.getNodeInfo(layerindex=-1, nodeindex=-1, nodedata=None)
        get node.nodeID
        get driver.info
        get C.II_P_SYN_CHILDREN
        getitem driver.info[(nid, C.II_P_SYN_CHILDREN)]
        get driver.info
        add nid + 0
        get C.II_P_SYN_CHILD_NUM
        getitem driver.info[(nid+0, C.II_P_SYN_CHILD_NUM)]
        get driver.getSynapseInfo
        call driver.getSynapseInfo(SynID='s')
        get driver.info
        add nid + 65536
        get C.II_P_SYN_CHILD_NUM
        getitem driver.info[(nid+65536, C.II_P_SYN_CHILD_NUM)]
        get driver.getSynapseInfo
        call driver.getSynapseInfo(SynID='s')""")
