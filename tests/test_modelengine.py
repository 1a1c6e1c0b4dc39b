import math
import xml.etree.ElementTree as ET

import pytest

from engine_helpers import link, net, pairs, parse, rows, xml_layers
from tarsel.vindra import vindraconst as C
from tarsel.vindra.modelengine import ModelEngine
from tarsel.vindra.vindrarecords import LayerData, LoopData, NodeData, SynapseData

# Pure Python: in CI, run on the oldest and the newest interpreter (conftest.py).
pytestmark = pytest.mark.build_independent

FT = C.LS_FIXE + C.LS_TELQUEL


# -- layers and counts ---------------------------------------------------------

def test_empty_engine_has_only_the_bias_node():
    eng = ModelEngine()
    assert [eng.info[k] for k in (C.LAYER_COUNT, C.INPUT_COUNT, C.OUTPUT_COUNT)] == [0, 0, 0]
    assert eng.layerLength(-1) == eng.info[-1, C.II_P_LAYER_LENGTH] == 1
    assert eng.nodeNames[-1, 0] == "bias"
    assert xml_layers(parse(eng)) == [(-1, "bias", ["bias"])]
    assert eng.evaluate([]) == []
    assert not eng.inputCount and list(eng.inputNames) == [] == list(eng.outputNames)


def test_counts_lengths_and_names():
    eng = net(2, 3, 1)
    assert eng.info[C.LAYER_COUNT] == 3          # the bias layer is not counted
    assert (eng.info[C.INPUT_COUNT], eng.info[C.OUTPUT_COUNT]) == (2, 1)
    assert [eng.info[i, C.II_P_LAYER_LENGTH] for i in (-1, 0, 1, 2, -2)] == [1, 2, 3, 1, 3]
    assert [eng.mainModel.layerLength(i) for i in (0, 1, 2)] == [2, 3, 1]
    assert eng.nodeNames[1, 2] == "h2" and eng.nodeNames[1, -1] == "h2"
    assert list(eng.inputNames) == ["x0", "x1"] and list(eng.outputNames) == ["y0"]


@pytest.mark.parametrize("index, order, result", [
    (0, ["n", "x", "h", "y"], 0),
    (1, ["x", "n", "h", "y"], 1),
    (3, ["x", "h", "y", "n"], 3),
    (-1, ["x", "h", "y", "n"], 3),
    (-2, ["x", "h", "n", "y"], 2),      # a new last hidden layer
])
def test_add_layer_places(index, order, result):
    eng = net(2, 3, 1)
    assert eng.modifyModel(LayerData(name="n", index=index, length=2), C.ADDLAYER) == result
    assert [name for i, name, _ in xml_layers(parse(eng)) if i >= 0] == order
    assert eng.info[C.LAYER_COUNT] == 4


def test_new_layer_nodes_get_names_activation_and_type():
    eng = net(1, 1)
    eng.modifyModel(LayerData(name="", index=1, length=2, activfunc="SIGMOID", ntype=3),
                    C.ADDLAYER)
    nodes = parse(eng).findall("layer")[2].findall("node")
    ids = [int(n.get("id")) for n in nodes]
    assert [n.get("name") for n in nodes] == ["node%d" % i for i in ids]
    assert {(n.get("activation"), n.get("type")) for n in nodes} == {("SIGMOID", "3")}


def test_layer_minus_two_is_the_last_hidden_layer():
    eng = net(2, 3, 4, 1)
    assert eng.layerLength(-2) == 4
    with pytest.raises(IndexError, match="hidden layer"):
        net(2, 1).layerLength(-2)
    # on a model with a single layer, adding at -2 appends
    one = net(2)
    assert one.modifyModel(LayerData(name="n", index=-2, length=1), C.ADDLAYER) == 1


def test_inserted_layer_moves_later_layers_with_their_links():
    eng = net(2, 3, 1)
    lid = link(eng, (0, 1), (1, 2), value=0.5, name="w")
    eng.modifyModel(LayerData(name="n", index=1, length=4), C.ADDLAYER)
    assert rows(eng) == [((0, 1), (2, 2), "w", 0, 0.5)]
    assert eng.getSynapseInfo(SynID=lid).targetlayer == 2


def test_delete_layer_drops_its_nodes_links_and_loops():
    eng = net(2, 3, 2, 1)
    link(eng, (0, 0), (1, 0))
    link(eng, (1, 0), (2, 0))
    link(eng, (2, 0), (3, 0))
    eng.modifyModel(LoopData(1, 0, 1, 0, 0), C.ADDLOOP)
    eng.mainModel.deleteLayer(1, 0)
    assert pairs(eng) == [((1, 0), (2, 0))]
    assert parse(eng).findall("loop") == []
    eng.modifyModel(LayerData(index=-2), C.DELETELAYER)     # the last hidden layer
    assert eng.layerSizes() == [2, 1] and pairs(eng) == []


# -- nodes -------------------------------------------------------------------------

def test_add_node_appends_or_inserts():
    eng = net(2, 1)
    add = lambda **kw: eng.modifyModel(NodeData(layerindex=0, **kw), C.ADDNODE)
    a = add(name="end", nodeindex=-1)
    b = add(name="first", nodeindex=0)
    c = add(name="tail", nodeindex=4)        # index == length appends too
    assert list(eng.inputNames) == ["first", "x0", "x1", "end", "tail"]
    assert len({a, b, c}) == 3 and eng.getNodeInfo(0, 0).nodeID == b
    d = add(name="mine", nodeID=700, activation="TANH", value=0.25, nodetype=2)
    info = eng.getNodeInfo(0, -1)
    assert (d, info.nodeID, info.activation, info.value, info.nodetype) == \
        (700, 700, C.ACT_TANH, 0.25, 2)


def test_delete_node_takes_its_links_and_later_nodes_keep_theirs():
    eng = net(3, 1)
    link(eng, (0, 0), (1, 0), name="a")
    link(eng, (0, 1), (1, 0), name="b")
    link(eng, (0, 2), (1, 0), name="c")
    eng.mainModel.deleteNode(0, 1, 0)
    assert [(o, n) for o, _, n, _, _ in rows(eng)] == [((0, 0), "a"), ((0, 1), "c")]
    eng.modifyModel(NodeData("", 0, 0, -1, netindex=-1, style=0, activation=""),
                    C.DELETENODE)
    assert list(eng.inputNames) == ["x0"] and pairs(eng) == [((0, 0), (1, 0))]


@pytest.mark.parametrize("origin, target, inputs, names", [
    ((0, 0), (0, -1), ["x1", "x2", "x0"], ["h0"]),
    ((0, 2), (0, 0), ["x2", "x0", "x1"], ["h0"]),
    ((0, 1), (1, 0), ["x0", "x2"], ["x1", "h0"]),
    ((1, 0), (0, 3), ["x0", "x1", "x2", "h0"], []),
])
def test_move_node_keeps_its_links(origin, target, inputs, names):
    eng = net(3, 1, 1)
    moving = eng.nodeNames[origin]
    link(eng, origin, (2, 0), value=0.5, name="out")
    link(eng, (-1, 0), origin, value=0.25, name="in")
    eng.mainModel.moveNode(target, origin, style=0)
    assert list(eng.inputNames) == inputs
    assert [eng.nodeNames[1, i] for i in range(eng.layerLength(1))] == names
    here = next((lay, i) for lay in (0, 1) for i in range(eng.layerLength(lay))
                if eng.nodeNames[lay, i] == moving)
    assert rows(eng) == sorted([((-1, 0), here, "in", 0, 0.25),
                                (here, (2, 0), "out", 0, 0.5)], key=lambda r: (r[1], r[0]))


MERGE_LINKS = [((0, 0), (1, 0), "a"), ((0, 1), (1, 0), "b"), ((1, 0), (2, 0), "c"),
               ((0, 0), (1, 1), "d")]


@pytest.mark.parametrize("inputs, outputs, expected", [
    (0, 0, {("a", (0, 0), (1, 0)), ("b", (0, 1), (1, 0)), ("c", (1, 0), (2, 0)),
            ("d", (0, 0), (1, 1))}),
    # a duplicate of a link the origin already has ("a" next to "d") is dropped
    (1, 0, {("b", (0, 1), (1, 1)), ("c", (1, 0), (2, 0)), ("d", (0, 0), (1, 1))}),
    (0, 1, {("a", (0, 0), (1, 0)), ("b", (0, 1), (1, 0)), ("c", (1, 1), (2, 0)),
            ("d", (0, 0), (1, 1))}),
    (1, 1, {("b", (0, 1), (1, 1)), ("c", (1, 1), (2, 0)), ("d", (0, 0), (1, 1))}),
])
def test_merge_moves_the_target_links_to_the_origin(inputs, outputs, expected):
    results = []
    for path in ("record", "main"):
        eng = net(2, 2, 1)
        for o, t, name in MERGE_LINKS:
            link(eng, o, t, name=name)
        if path == "record":
            eng.modifyModel(SynapseData(originlayer=1, originindex=1, targetlayer=1,
                                        targetindex=0, inputbool=inputs,
                                        outputbool=outputs, netindex=-1), C.MERGENODE)
        else:
            eng.mainModel.mergeNode((1, 0), (1, 1), inputs=inputs, outputs=outputs)
        assert {(n, o, t) for o, t, n, _, _ in rows(eng)} == expected
        assert eng.layerSizes() == [2, 2, 1]            # the target stays
        results.append(eng.toFullXML())
    assert results[0] == results[1]


def test_merge_drops_a_link_between_the_two_nodes():
    eng = net(1, 2, 1)
    link(eng, (1, 0), (1, 1), name="between")
    link(eng, (1, 1), (2, 0), name="out")
    eng.mainModel.mergeNode((1, 1), (1, 0), inputs=1, outputs=1)
    assert [(o, t, n) for o, t, n, _, _ in rows(eng)] == [((1, 0), (2, 0), "out")]


def test_node_record_edit_keeps_links_unless_asked():
    eng = net(1, 1)
    link(eng, (0, 0), (1, 0))
    rec = eng.getNodeInfo(1, 0)
    assert rec.stylePos == C.PS_KEEP_LINKS and rec.nodeID > 1
    rec.value, rec.name, rec.activation = 0.75, "out", "SIGMOID"
    eng.modifyModel(rec, C.MODIFYNODE)
    after = eng.getNodeInfo(layerindex=1, nodeindex=0)
    assert (after.value, after.name, after.activation) == (0.75, "out", C.ACT_SIGMOID)
    assert pairs(eng) == [((0, 0), (1, 0))]
    after.style = 0
    eng.modifyModel(after, C.MODIFYNODE)
    assert pairs(eng) == []
    # a plain NodeData names the node by its address
    eng.modifyModel(NodeData(layerindex=1, nodeindex=0, name="z", value=2.0,
                             style=C.PS_KEEP_LINKS), C.MODIFYNODE)
    assert eng.getNodeInfo(1, 0, 0).name == "z"
    # getNodeInfo also takes a node record naming the node
    assert eng.getNodeInfo(nodedata=NodeData(layerindex=0, nodeindex=0)).name == "x0"
    assert eng.getNodeInfo(nodedata=after).name == "z"


# -- links -------------------------------------------------------------------------

@pytest.mark.parametrize("made, asked, found", [
    (0, 0, True), (0, C.LS_FIXE, False), (C.LS_FIXE, 0, True),
    (C.LS_FIXE, C.LS_FIXE, True), (FT, C.LS_FIXE, True), (FT, C.LS_TELQUEL, True),
    (0, FT, False), (C.LS_FIXE, FT, True),
])
def test_style_lookup_needs_every_bit_but_telquel(made, asked, found):
    eng = net(1, 1)
    lid = link(eng, (0, 0), (1, 0), style=made)
    got = eng.mainModel.getLink((0, 0), (1, 0), style=asked)
    assert (got is not None) is found
    if found:
        assert got.SynID == lid and got.style == made
        assert eng.getSynapseInfo(0, 0, 1, 0, style=asked).SynID == lid
    else:
        with pytest.raises(KeyError, match=r"\(0, 0\) to \(1, 0\)"):
            eng.getSynapseInfo(0, 0, 1, 0, style=asked)


def test_telquel_add_and_delete_do_nothing_when_there_is_nothing_to_do():
    eng = net(1, 1)
    link(eng, (0, 0), (1, 0), value=0.5, name="w")
    before = eng.toFullXML()
    assert link(eng, (0, 0), (1, 0), value=9.0, style=FT) is None
    eng.deleteLink((1, 0), (-1, 0), style=C.LS_TELQUEL)
    eng.modifyModel(SynapseData(originlayer=0, originindex=0, targetlayer=1, targetindex=0,
                                style=FT), C.DELETELINK)     # FIXE not on the link
    assert eng.toFullXML() == before
    with pytest.raises(ValueError, match="already a link from \\(0, 0\\) to \\(1, 0\\)"):
        link(eng, (0, 0), (1, 0))
    with pytest.raises(KeyError, match="no link from \\(-1, 0\\) to \\(1, 0\\)"):
        eng.deleteLink((1, 0), (-1, 0))
    eng.deleteLink((1, 0), (0, 0), style=C.LS_TELQUEL)       # telquel matches any link
    assert pairs(eng) == []


def test_link_records_and_live_links_edit_the_model():
    eng = net(1, 1)
    lid = link(eng, (0, 0), (1, 0), value=0.5, style=C.LS_FIXE, name="w")
    rec = eng.getSynapseInfo(SynID=lid)
    assert (rec.originlayer, rec.originindex, rec.targetlayer, rec.targetindex,
            rec.sname, rec.style, rec.value) == (0, 0, 1, 0, "w", C.LS_FIXE, 0.5)
    rec.value, rec.sname = 2.0, "v"
    eng.modifyModel(rec, C.MODIFYLINK)
    assert rows(eng) == [((0, 0), (1, 0), "v", C.LS_FIXE, 2.0)]
    live = eng.mainModel.getLink((0, 0), (1, 0), style=C.LS_FIXE)
    live.value, live.sname = 3.0, "u"
    assert (live.name, live.origin, live.target) == ("u", (0, 0), (1, 0))
    assert rows(eng) == [((0, 0), (1, 0), "u", C.LS_FIXE, 3.0)]
    # a record without SynID finds the link by endpoints (style 0 matches any)
    eng.modifyModel(SynapseData(name="t", originlayer=0, originindex=0, targetlayer=1,
                                targetindex=0, value=4.0), C.MODIFYLINK)
    assert rows(eng) == [((0, 0), (1, 0), "t", C.LS_FIXE, 4.0)]
    with pytest.raises(ValueError, match="finite"):
        live.value = float("nan")
    assert eng.mainModel.getLink((-1, 0), (1, 0)) is None


def test_child_links_by_node_id_with_the_stride():
    eng = net(1, 3)
    ids = [link(eng, (0, 0), (1, i)) for i in (2, 0, 1)]
    nid = eng.getNodeInfo(0, 0).nodeID
    assert eng.info[nid, C.II_P_SYN_CHILDREN] == 3
    assert [eng.info[nid + 65536 * i, C.II_P_SYN_CHILD_NUM] for i in range(3)] == ids
    with pytest.raises(IndexError, match="no child link 3"):
        eng.info[nid + 65536 * 3, C.II_P_SYN_CHILD_NUM]
    assert eng.info[eng.getNodeInfo(1, 0).nodeID, C.II_P_SYN_CHILDREN] == 0


# -- errors ------------------------------------------------------------------------

def _with_loop(eng):
    eng.modifyModel(LoopData(1, 0, 1, 0, 0), C.ADDLOOP)


BAD_REQUESTS = [
    (lambda e: e.modifyModel(NodeData(layerindex=5), C.ADDNODE), IndexError, "layer 5"),
    (lambda e: e.modifyModel(NodeData(layerindex=0, nodeindex=9), C.ADDNODE),
     IndexError, "index 9 of layer 0"),
    (lambda e: e.modifyModel(NodeData(layerindex=-1), C.ADDNODE), ValueError, "bias"),
    (lambda e: e.modifyModel(NodeData(layerindex=0, activation="NOPE"), C.ADDNODE),
     ValueError, "NOPE"),
    (lambda e: e.modifyModel(NodeData(layerindex=0, nodeID=2), C.ADDNODE),
     ValueError, "nodeID 2 is taken"),
    (lambda e: e.modifyModel(NodeData(layerindex=0, netindex=3), C.ADDNODE),
     IndexError, "network 3"),
    (lambda e: e.mainModel.deleteNode(1, 5, 0), IndexError, "no node 5 in layer 1"),
    (lambda e: e.mainModel.deleteNode(1, -3, 0), IndexError, "no node -3"),
    (lambda e: e.mainModel.deleteNode(-1, 0, 0), ValueError, "bias"),
    (lambda e: e.mainModel.moveNode((2, 5), (0, 0)), IndexError, "index 5 of layer 2"),
    (lambda e: e.mainModel.mergeNode((1, 0), (1, 0)), ValueError, "itself"),
    (lambda e: e.mainModel.createLink((-1, 0), (0, 0)), ValueError, "bias"),
    (lambda e: e.mainModel.createLink((1, 0), (1, 0)), ValueError, "itself"),
    (lambda e: e.mainModel.createLink((1, 0), (0, 0), style=8), ValueError, "style 8"),
    (lambda e: e.mainModel.createLink((1, 0), (0, 0), value="x"), TypeError, "real"),
    (lambda e: e.mainModel.createLink((1, 0), (0, 0), value=float("inf")),
     ValueError, "finite"),
    (lambda e: e.mainModel.createLink((1, 0), (0, 0), name=3), TypeError, "name"),
    (lambda e: e.mainModel.createLink((1, 0), (3, 0)), IndexError, "no layer 3"),
    (lambda e: e.mainModel.createLink(1, (0, 0)), TypeError, "pair"),
    (lambda e: e.getSynapseInfo(SynID=99), KeyError, "ID 99"),
    (lambda e: e.getSynapseInfo(0, 0), TypeError, "four"),
    (lambda e: e.modifyModel(SynapseData(originlayer=0, originindex=0, targetlayer=1,
                                         targetindex=1), C.MODIFYLINK),
     KeyError, r"\(0, 0\) to \(1, 1\)"),
    (lambda e: e.modifyModel(LayerData(index=7, length=1), C.ADDLAYER), IndexError,
     "index 7"),
    (lambda e: e.modifyModel(LayerData(index=1, length=-1), C.ADDLAYER), ValueError,
     "length"),
    (lambda e: e.mainModel.deleteLayer(-1, 0), ValueError, "bias"),
    (lambda e: e.mainModel.deleteLayer(3, 0), IndexError, "no layer 3"),
    (lambda e: e.modifyModel(LoopData(1, 0, -1), C.ADDLOOP), ValueError, "order"),
    (lambda e: e.modifyModel(LoopData(4, 0, 1), C.ADDLOOP), IndexError, "layer 4"),
    (lambda e: e.modifyModel((1,), C.DIFFERENTIALLOOP), TypeError, "layer, node"),
    (lambda e: e.modifyModel(NodeData(), 999), ValueError, "action code 999"),
    (lambda e: e.mainModel.isolateInput(2), IndexError, "no input 2"),
    (lambda e: e.mainModel.setOutputParams("o", "NOPE", 0), ValueError, "NOPE"),
    (lambda e: setattr(e, "action", 5), ValueError, "model action 5"),
    (lambda e: e.info[C.II_P_LAYER_LENGTH], KeyError, "info code"),
    (lambda e: e.info[0, 12345], KeyError, "item code"),
    (lambda e: e.info[99, C.II_P_SYN_CHILDREN], KeyError, "node with ID 99"),
    (lambda e: e.nodeNames[1, 2], IndexError, "no node 2 in layer 1"),
    (lambda e: e.inputNames.__setitem__(2, "z"), IndexError, "no input 2"),
    (lambda e: e.evaluate([1.0]), ValueError, "2 input values"),
    (lambda e: e.modifyModel(NodeData(layerindex=-1, nodeindex=0, value=2.0,
                                      style=C.PS_KEEP_LINKS), C.MODIFYNODE),
     ValueError, "bias node"),
]


@pytest.mark.parametrize("request_, exc, text", BAD_REQUESTS)
def test_bad_requests_name_the_address_and_change_nothing(request_, exc, text):
    eng = net(2, 2, 1)
    link(eng, (0, 0), (1, 0), value=0.5, name="w")
    _with_loop(eng)
    before = eng.toFullXML()
    with pytest.raises(exc, match=text):
        request_(eng)
    assert eng.toFullXML() == before


# -- names, loops, re-initialisation, compaction -----------------------------------

def test_name_sequences_are_live_on_engine_and_main_model():
    eng = net(2, 1, 2)
    names = eng.mainModel.inputNames
    names[1] = "b"
    eng.outputNames[0] = "out"
    eng.nodeNames[1, 0] = "mid"
    assert list(eng.inputNames) == ["x0", "b"] and names[1] == "b"
    assert list(eng.mainModel.outputNames) == ["out", "y1"]
    assert eng.nodeNames[1, 0] == "mid" and len(eng.outputNames) == 2
    assert eng.mainModel.inputCount == eng.inputCount == 2


def test_loops_are_recorded_follow_their_node_and_show_in_the_xml():
    eng = net(2, 2, 1)
    eng.modifyModel(LoopData(1, 1, 2, 1, 0), C.ADDLOOP)
    eng.modifyModel(LoopData(2, 0, 1), C.DIFFERENTIALLOOP)
    eng.modifyModel((1, 0), C.DIFFERENTIALLOOP)
    eng.modifyModel(LayerData(name="n", index=1, length=1), C.ADDLAYER)
    loops = [l.attrib for l in parse(eng).findall("loop")]
    assert [(l["kind"], l["layer"], l["node"], l["order"], l["nosynapse"],
             l["existingnode"]) for l in loops] == [
        ("loop", "2", "1", "2", "1", "0"), ("differential", "3", "0", "1", "0", "0"),
        ("differential", "2", "0", "0", "0", "0")]
    eng.mainModel.deleteNode(2, 1, 0)
    assert len(parse(eng).findall("loop")) == 2


def test_reinit_resets_values_and_weights_to_a_fixed_state():
    def build(seed=0):
        eng = net(2, 2, 1)
        eng.seed = seed
        link(eng, (0, 0), (1, 0), value=5.0)
        link(eng, (0, 1), (1, 1), value=5.0)
        link(eng, (1, 0), (2, 0), value=7.0, style=C.LS_FIXE)
        link(eng, (-1, 0), (2, 0), value=9.0, style=FT)
        eng.evaluate([1.0, 2.0])
        eng.action = C.MA_REINIT_MODEL
        return eng
    eng = build()
    assert eng.action == C.MA_REINIT_MODEL
    values = [v for _, _, _, _, v in rows(eng)]
    assert values[2:] == [9.0, 7.0]                  # fixed links keep their weight
    assert all(-0.5 <= v < 0.5 for v in values[:2]) and values[0] != values[1]
    assert build().toFullXML() == eng.toFullXML()
    assert build(seed=1).toFullXML() != eng.toFullXML()
    assert {n.get("value") for n in parse(eng).iter("node")} == {"0.0", "1.0"}
    assert eng.getNodeInfo(-1, 0).value == 1.0


def test_compaction_removes_unlinked_hidden_nodes_and_empty_hidden_layers():
    eng = net(2, 3, 2, 1)
    link(eng, (0, 0), (1, 1))          # h1 has a link
    eng.modifyModel(LoopData(1, 2, 1), C.ADDLOOP)  # h2 has a loop
    eng.modifyModel(0, C.COMPACTMODEL)
    assert xml_layers(parse(eng))[1:] == [(0, "x", ["x0", "x1"]), (1, "h", ["h1", "h2"]),
                                          (2, "y", ["y0"])]


# -- evaluation ----------------------------------------------------------------------

def test_evaluate_computes_layer_by_layer():
    eng = net(2, 2, 1)
    link(eng, (0, 0), (1, 0), value=0.5)
    link(eng, (0, 1), (1, 0), value=-1.0)
    link(eng, (-1, 0), (1, 0), value=0.25)
    link(eng, (0, 1), (1, 1), value=2.0)
    link(eng, (1, 0), (2, 0), value=3.0)
    link(eng, (1, 1), (2, 0), value=1.0)
    rec = eng.getNodeInfo(1, 0)
    rec.activation = "TANH"
    eng.modifyModel(rec, C.MODIFYNODE)
    h0 = math.tanh(0.5 * 4.0 - 1.0 * 3.0 + 0.25)
    h1 = 2.0 * 3.0
    assert eng.evaluate([4, 3]) == [pytest.approx(3.0 * h0 + h1)]
    assert eng.getNodeInfo(1, 0).value == pytest.approx(h0)


@pytest.mark.parametrize("activ, x, y", [
    ("", 2.0, 2.0), ("LINEAR", -3.0, -3.0), ("TANH", 0.5, math.tanh(0.5)),
    ("SIGMOID", 0.0, 0.5), ("SIGMOID", -800.0, 0.0), ("RELU", -1.0, 0.0),
    ("RELU", 2.0, 2.0), ("GAUSS", 1.0, math.exp(-1.0)), ("EXP", 1.0, math.e),
])
def test_activations(activ, x, y):
    eng = net(1, 1, activfunc=activ)
    link(eng, (0, 0), (1, 0), value=1.0)
    assert eng.evaluate([x]) == [pytest.approx(y)]


# -- XML and the two paths -------------------------------------------------------------

def test_xml_escapes_names_and_keeps_values_exact():
    eng = net(1, 1)
    eng.inputNames[0] = 'a<"&>\n\u00b0'
    link(eng, (0, 0), (1, 0), value=0.1 + 0.2, name="w'\"")
    root = ET.fromstring(eng.NMLstring)
    assert eng.NMLstring == eng.toFullXML()
    assert root.find("layer[@index='0']/node").get("name") == 'a<"&>\n\u00b0'
    lk = root.find(".//link")
    assert (lk.get("name"), float(lk.get("value")), lk.get("origin")) == \
        ("w'\"", 0.1 + 0.2, "0,0")
    assert (root.get("layers"), root.get("inputs"), root.get("outputs")) == ("2", "1", "1")


def test_main_model_and_records_build_the_same_model():
    def edit(eng, by_record):
        mm = eng.mainModel
        steps = [
            (SynapseData(name="a", originlayer=0, originindex=0, targetlayer=1,
                         targetindex=0, style=C.LS_FIXE, value=0.5), C.ADDLINK,
             lambda: mm.createLink((1, 0), (0, 0), value=0.5, style=C.LS_FIXE, name="a")),
            (SynapseData(originlayer=0, originindex=1, targetlayer=1, targetindex=1,
                         value=1.5), C.ADDLINK,
             lambda: mm.createLink((1, 1), (0, 1), value=1.5)),
            (SynapseData(originlayer=1, originindex=1, targetlayer=2, targetindex=-1,
                         netindex=-1), C.MOVENODE,
             lambda: mm.moveNode((2, -1), (1, 1), style=0)),
            (SynapseData(originlayer=2, originindex=1, targetlayer=1, targetindex=0,
                         inputbool=1, outputbool=0, netindex=-1), C.MERGENODE,
             lambda: mm.mergeNode((1, 0), (2, 1), inputs=1, outputs=0)),
            (SynapseData(originlayer=0, originindex=1, targetlayer=2, targetindex=1,
                         style=0), C.DELETELINK,
             lambda: eng.deleteLink((2, 1), (0, 1), style=0)),
            (NodeData("", 0, 1, 0, netindex=-1, style=0, activation=""), C.DELETENODE,
             lambda: mm.deleteNode(1, 0, 0)),
            (LayerData(index=1, style=0), C.DELETELAYER, lambda: mm.deleteLayer(1, 0)),
        ]
        for record, code, call in steps:
            if by_record:
                eng.modifyModel(record, code)
            else:
                call()
        return eng.toFullXML()
    assert edit(net(2, 2, 1), True) == edit(net(2, 2, 1), False)


def test_isolate_input_and_output_params_on_the_main_model():
    eng = net(2, 2, 3)
    for t in range(2):
        link(eng, (0, 1), (1, t))
        link(eng, (0, 0), (1, t))
    eng.mainModel.isolateInput(1, C.LS_TELQUEL)
    assert pairs(eng) == [((0, 0), (1, 0)), ((0, 0), (1, 1))]
    mm = eng.mainModel
    mm.setOutputParams("out", "SIGMOID", -1)
    assert list(eng.outputNames) == ["out", "out_1", "out_2"]
    mm.setOutputParams("y", "TANH", 1)
    mm.setOutputParams("", "", 7)           # out of range: every output, names kept
    assert list(eng.outputNames) == ["out", "y", "out_2"]
    assert {eng.getNodeInfo(2, i).activation for i in range(3)} == {C.ACT_NONE}
