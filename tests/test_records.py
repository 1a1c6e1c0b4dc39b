import pytest

from tarsel.vindra.vindrarecords import LayerData, LoopData, NodeData, SynapseData

# Pure Python: in CI, run on the oldest and the newest interpreter (conftest.py).
pytestmark = pytest.mark.build_independent


def test_node_record_forms_the_workshop_uses():
    kw = NodeData(name="n", isnetname=0, layerindex=2, nodeindex=3, activation="TANH",
                  nodeID=0, nodetype=1, style=5, nodeposition=0, value=0.5, netindex=-1)
    assert (kw.layerIndex, kw.nodeindex, kw.stylePos, kw.value) == (2, 3, 5, 0.5)
    pos = NodeData("", 0, 3, 5, netindex=-1, style=7, activation="")
    assert (pos.name, pos.isnetname, pos.layerIndex, pos.nodeindex) == ("", 0, 3, 5)
    assert (pos.stylePos, pos.netindex, pos.activation) == (7, -1, "")


def test_defaults_follow_the_workshop():
    n = NodeData()
    assert (n.layerIndex, n.nodeindex, n.name, n.activation, n.nodeID, n.nodetype,
            n.stylePos, n.nodeposition, n.value, n.netindex, n.isnetname) == \
        (-2, -1, "", "", 0, 1, 0, 0, 0.0, -1, 0)
    s = SynapseData()
    assert (s.originlayer, s.originindex, s.targetlayer, s.targetindex, s.name,
            s.style, s.netindex, s.value, s.inputbool, s.outputbool, s.SynID) == \
        (-2, -1, -2, -1, "", 0, 0, 0.0, 1, 1, 0)
    lay = LayerData()
    assert (lay.name, lay.index, lay.length, lay.activfunc, lay.ntype, lay.stylePos) == \
        ("", -2, 0, "TANH", 1, 0)
    loop = LoopData(2, 3, 1)
    assert (loop.layer, loop.node, loop.order, loop.nosynapse, loop.existingnode) == \
        (2, 3, 1, 0, 0)


@pytest.mark.parametrize("make, first, second", [
    (lambda: NodeData(layerindex=4), "layerindex", "layerIndex"),
    (lambda: NodeData(style=4), "style", "stylePos"),
    (lambda: LayerData(style=4), "style", "stylePos"),
    (lambda: SynapseData(name=4), "name", "sname"),
    (lambda: SynapseData(sname=4), "sname", "name"),
])
def test_two_names_one_field(make, first, second):
    rec = make()
    assert getattr(rec, first) == getattr(rec, second) == 4
    setattr(rec, second, 9)
    assert getattr(rec, first) == 9
    setattr(rec, first, 10)
    assert getattr(rec, second) == 10


@pytest.mark.parametrize("call, text", [
    (lambda: NodeData(colour=1), "unexpected keyword argument 'colour'"),
    (lambda: SynapseData(name="a", sname="b"), "multiple values for 'name'"),
    (lambda: LayerData(index=1, style=0, stylePos=1), "multiple values for 'stylePos'"),
    (lambda: LoopData(1, 2, 3, 4, 5, 6), "at most 5 positional"),
    (lambda: NodeData("", 0, 3, layerindex=4), "multiple values for 'layerIndex'"),
])
def test_bad_constructor_calls(call, text):
    with pytest.raises(TypeError, match=text):
        call()


@pytest.mark.parametrize("rec", [NodeData(), SynapseData(), LayerData(), LoopData(),
                                 NodeData(value=0.0, name="")])
def test_records_are_always_true(rec):
    assert bool(rec) is True


def test_records_reject_unknown_attributes_and_compare_by_fields():
    rec = SynapseData(originlayer=1)
    with pytest.raises(AttributeError):
        rec.colour = 1
    assert rec == SynapseData(originlayer=1)
    assert rec != SynapseData(originlayer=2)
    assert rec != NodeData()
    assert repr(LoopData(1, 2)) == \
        "LoopData(layer=1, node=2, order=0, nosynapse=0, existingnode=0)"
    assert eval(repr(NodeData(layerindex=3, name="x"))) == NodeData(layerindex=3, name="x")
