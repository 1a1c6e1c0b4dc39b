"""The workshop driving the reference engine, on both paths.

Each test runs with ``newfactory`` 4 (the engine's main model) and 0 (edit
records), on the built workshop module and on the plain-Python
transcription in tests/pygraftery.py (which must agree with it).
"""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

from engine_helpers import pairs, parse, rows, xml_layers
from tarsel.vindra import vindraconst as C
from tarsel.vindra.modelengine import ModelEngine
from tarsel.vindra.vindrarecords import LayerData, LoopData

ROOT = pathlib.Path(__file__).resolve().parent.parent
FT = C.LS_FIXE + C.LS_TELQUEL


def _python_workshop():
    spec = importlib.util.spec_from_file_location(
        "pygraftery_end_to_end", ROOT / "tests" / "pygraftery.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module", params=["built", "python"])
def gmod(request):
    if request.param == "built":
        return pytest.importorskip("tarsel.vindra.util.graftery")
    return _python_workshop()


@pytest.fixture(params=[4, 0], ids=["main-model", "records"])
def path(request, gmod):
    saved = gmod.newfactory
    gmod.newfactory = request.param
    yield request.param
    gmod.newfactory = saved


@pytest.fixture
def w(gmod, path):
    return gmod.graftery(ModelEngine())


def names(eng, layer):
    return [eng.nodeNames[layer, i] for i in range(eng.layerLength(layer))]


def by_name(eng):
    """Links as {(origin name, target name): (link name, style, value)}."""
    return {(eng.nodeNames[o], eng.nodeNames[t]): (n, s, v) for o, t, n, s, v in rows(eng)}


# -- building and editing a network ---------------------------------------------------

def build(w):
    """in(c, a, b) -> hidden(3) -> spare(1) -> extra(2) -> out(2)."""
    w.addLayer("in", 0, 0, activfunc="")
    w.addLayer("out", 1, 2, activfunc="LINEAR")
    w.addLayer("hidden", 1, 3, value=0.5)                    # goes in before "out"
    w.addLayers([LayerData(name="extra", index=-2, length=2, activfunc="SIGMOID"),
                 LayerData(name="spare", index=2, length=1)])
    w.addInput(name="a", connect=True)
    w.addInput(name="b", connect=True)
    w.addInput(0, name="c")                                  # not linked
    w.connectLayer(3, 1, withBias=1, named=1)
    w.connectLayer(4, 3, fixed1=True)


def test_build_a_network(w):
    build(w)
    eng = w.driver
    assert [(i, n, len(nodes)) for i, n, nodes in xml_layers(parse(eng))] == [
        (-1, "bias", 1), (0, "in", 3), (1, "hidden", 3), (2, "spare", 1), (3, "extra", 2),
        (4, "out", 2)]
    assert list(eng.inputNames) == ["c", "a", "b"]
    assert [eng.getNodeInfo(1, i).value for i in range(3)] == [0.5, 0.5, 0.5]
    links = by_name(eng)
    assert len(links) == 6 + 2 + 6 + 4
    for x in "ab":
        for h in range(3):
            assert links[x, "hidden%d" % h] == ("", 0, 0.0)
    for e in range(2):
        assert links["bias", "extra%d" % e] == ("bias-extra%d" % e, 0, 0.0)
        for h in range(3):
            assert links["hidden%d" % h, "extra%d" % e] == ("hidden%d-extra%d" % (h, e), 0, 0.0)
        for o in range(2):
            assert links["extra%d" % e, "out%d" % o] == ("", C.LS_FIXE, 1.0)
    assert not any(o == "c" for o, _ in links)


def test_edit_nodes_links_loops_and_layers(w, path):
    build(w)
    eng = w.driver
    w.setNodeValue(1, 2, 0, 0.25)
    w.modifyLink("a-h0", 0, 1, 1, 0, value=0.75)
    w.deleteLink(0, 2, 1, 2)                                 # b -/-> hidden2
    w.moveNode(1, 2, 2, -1)                                  # hidden2 to the end of "spare"
    assert names(eng, 1) == ["hidden0", "hidden1"]
    assert names(eng, 2) == ["spare0", "hidden2"]
    assert eng.getNodeInfo(2, 1).value == 0.25
    assert by_name(eng)["a", "hidden2"] == ("", 0, 0.0)      # the moved node keeps its links
    w.mergeNode(2, 0, 2, 1)                                  # spare0 takes hidden2's links
    w.deleteNode(2, 1)
    assert names(eng, 2) == ["spare0"]
    links = by_name(eng)
    assert links["a", "spare0"] == ("", 0, 0.0)
    assert links["spare0", "extra1"] == ("hidden2-extra1", 0, 0.0)
    assert not any("hidden2" in pair for pair in links)

    children = w.nodeSynapseList(0, 1)                       # input a
    assert [(s.targetlayer, s.targetindex, s.sname, s.value) for s in children] == [
        (1, 0, "a-h0", 0.75), (1, 1, "", 0.0), (2, 0, "", 0.0)]
    assert [(s.originlayer, s.originindex) for s in children] == [(0, 1)] * 3
    assert w.nodeSynapseList(0, 0) == []                     # input c has no links

    w.addLoop(3, 1, 2)
    w.differentialLoop(LoopData(1, 0, 1, 0, 0))
    w.setOutputParams("res", "SIGMOID")
    w.setOutputParams("first", "TANH", 0)
    assert list(eng.outputNames) == ["first", "res_1"]
    assert [eng.getNodeInfo(4, i).activation for i in (0, 1)] == [C.ACT_TANH, C.ACT_SIGMOID]

    w.isolateInput(1)                                        # a loses all its links
    assert not any(o == "a" for o, _ in by_name(eng))
    with pytest.raises(IndexError):
        w.isolateInput(3)

    w.addLayer("empty", 1, 2)                                # two nodes without links
    w.addNode(2, -1, "lonely")                               # now in "hidden"
    w.deleteLayer(3)                                         # "spare" (shifted by "empty")
    assert [n for i, n, _ in xml_layers(parse(eng))] == [
        "bias", "in", "empty", "hidden", "extra", "out"]
    w.compactModel()
    root = parse(eng)
    assert xml_layers(root) == [
        (-1, "bias", ["bias"]), (0, "in", ["c", "a", "b"]),
        (1, "hidden", ["hidden0", "hidden1"]), (2, "extra", ["extra0", "extra1"]),
        (3, "out", ["first", "res_1"])]
    assert [(lp.get("kind"), lp.get("layer"), lp.get("node"), lp.get("order"))
            for lp in root.findall("loop")] == [("loop", "2", "1", "2"),      # extra1
                                                ("differential", "1", "0", "1")]  # hidden0
    assert sorted(by_name(eng)) == sorted(
        [("b", "hidden0"), ("b", "hidden1")]
        + [(src, "extra%d" % e) for e in range(2)
           for src in ("bias", "hidden0", "hidden1")]
        + [("extra%d" % e, out) for e in range(2) for out in ("first", "res_1")])
    assert by_name(eng)["hidden0", "extra1"] == ("hidden0-extra1", 0, 0.0)
    assert w.modelXML() == eng.toFullXML()


def test_both_paths_build_the_same_model(gmod):
    saved = gmod.newfactory
    texts = []
    try:
        for setting in (4, 0):
            gmod.newfactory = setting
            w = gmod.graftery(ModelEngine())
            build(w)
            w.moveNode(1, 2, 2, -1)
            w.mergeNode(2, 0, 2, 1, 0, 1)
            w.deleteNode(2, 1)
            w.isolateInput(2)
            w.setOutputParams("y", "TANH")
            w.deleteLayer(2)
            w.compactModel()
            texts.append(w.modelXML())
    finally:
        gmod.newfactory = saved
    assert texts[0] == texts[1]


def test_reinit_only_on_the_record_path(w, path):
    build(w)
    before = w.modelXML()
    assert w.reinitModel() is None
    after = w.modelXML()
    if path:
        assert after == before
    else:
        values = {(o, t): v for o, t, _, s, v in rows(w.driver) if not s & C.LS_FIXE}
        assert len(set(values.values())) == len(values) == 14
        assert all(-0.5 <= v < 0.5 for v in values.values())
        assert {v for *_, s, v in rows(w.driver) if s & C.LS_FIXE} == {1.0}


def test_engine_errors_reach_the_caller_and_change_nothing(w):
    build(w)
    before = w.modelXML()
    with pytest.raises(IndexError, match="no node 7 in layer 1"):
        w.deleteNode(1, 7)
    with pytest.raises(ValueError, match="already a link"):
        w.addLink(0, 1, 1, 0)
    with pytest.raises(IndexError, match="layer 9"):
        w.connectLayer(9)
    assert w.modelXML() == before


# -- normalisation stages ---------------------------------------------------------------

INPUT_PAIRS = [(170.0, 10.0), (0.0, 1.0), None, (-2.0, 0.5)]
OUTPUT_PAIRS = [(50.0, 5.0), (0, 1)]


def stage_network(gmod, inputs=("a", "b", "c", "d")):
    """in(4) -> hidden(3, TANH) -> out(2, LINEAR), fixed start weights."""
    w = gmod.graftery(ModelEngine())
    w.addLayer("in", 0, 0, activfunc="")
    w.addLayer("hidden", 1, 3)
    w.addLayer("out", 2, 2, activfunc="LINEAR")
    for name in inputs:
        w.addInput(name=name, connect=True)
    w.connectLayer(2, withBias=1, named=1)
    w.setOutputParams("y")
    w.driver.action = C.MA_REINIT_MODEL
    return w


def test_normalisation_stages(gmod, path):
    w = stage_network(gmod)
    eng = w.driver
    before = {(o, t): (n, s, v) for o, t, n, s, v in rows(eng)}
    x = [180.0, 3.0, -1.0, -1.0]
    scaled = [(180.0 - 170.0) / 10.0, 3.0, -1.0, (-1.0 + 2.0) / 0.5]
    raw = eng.evaluate(scaled)

    assert w.normalizeInputs(INPUT_PAIRS, addlayer=True) is None
    assert w.normalizeOutputs(OUTPUT_PAIRS, addlayer=True) is None

    assert eng.layerSizes() == [4, 4, 3, 2, 2]
    assert list(eng.inputNames) == ["a", "b", "c", "d"]
    assert names(eng, 3) == ["y_N", "y_1_N"] and list(eng.outputNames) == ["y", "y_1"]
    links = {(o, t): (n, s, v) for o, t, n, s, v in rows(eng)}
    for i, name in enumerate("abcd"):
        # each input feeds only its stage node, which feeds what the input fed
        assert [t for o, t in links if o == (0, i)] == [(1, i)]
        assert {t for o, t in links if o == (1, i)} == {(2, h) for h in range(3)}
        assert all(links[(1, i), (2, h)] == before[(0, i), (1, h)] for h in range(3))
        pair = INPUT_PAIRS[i]
        if pair in (None, (0.0, 1.0)):
            assert links[(0, i), (1, i)] == ("stddev(%s)" % name, FT, 1.0)
            assert ((-1, 0), (1, i)) not in links
        else:
            mean, dev = pair
            assert links[(0, i), (1, i)] == ("stddev(%s)" % name, FT, 1.0 / dev)
            assert links[(-1, 0), (1, i)] == ("mean(%s)" % name, FT, -mean / dev)
    assert links[(3, 0), (4, 0)] == ("stddev(y)", FT, 5.0)
    assert links[(-1, 0), (4, 0)] == ("mean(y)", FT, 50.0)
    assert links[(3, 1), (4, 1)] == ("", FT, 1.0)            # neutral pair: left alone
    assert ((-1, 0), (4, 1)) not in links

    out = eng.evaluate(x)
    assert [eng.getNodeInfo(1, i).value for i in range(4)] == pytest.approx(scaled)
    assert out == pytest.approx([raw[0] * 5.0 + 50.0, raw[1]])


def test_stage_link_names_with_non_ascii_input(gmod, path):
    w = stage_network(gmod, inputs=("x\u00b0",))
    w.normalizeInputs([(1.0, 2.0)], addlayer=True)
    links = by_name(w.driver)
    stage = w.driver.nodeNames[1, 0]
    assert links["bias", stage][0] == "mean(x\u00b0)"
    assert links["x\u00b0", stage][0] == ("stddev(x\u00b0)" if path else "stddev(x)")


def test_both_paths_build_the_same_stages(gmod):
    saved = gmod.newfactory
    texts = []
    try:
        for setting in (4, 0):
            gmod.newfactory = setting
            w = stage_network(gmod)
            w.normalizeInputs(INPUT_PAIRS, addlayer=True)
            w.normalizeOutputs(OUTPUT_PAIRS, addlayer=True)
            texts.append(w.modelXML())
    finally:
        gmod.newfactory = saved
    assert texts[0] == texts[1]


# -- the demo ---------------------------------------------------------------------------

def test_demo_prints_the_model(gmod, path, capsys, monkeypatch):
    from tarsel.vindra import demo
    import tarsel.vindra.util
    monkeypatch.setitem(sys.modules, "tarsel.vindra.util.graftery", gmod)
    monkeypatch.setattr(tarsel.vindra.util, "graftery", gmod, raising=False)
    argv = ["--inputs", "180", "60"] + ([] if path else ["--record-path"])
    assert demo.main(argv) == 0
    text, tail = capsys.readouterr().out.rsplit("</model>\n", 1)
    import xml.etree.ElementTree as ET
    root = ET.fromstring(text + "</model>")
    assert root.get("name") == "demo" and root.get("layers") == "5"
    assert [n.get("name") for n in root.find("layer[@index='0']")] == ["height", "weight"]
    eng, _ = demo.build(record_path=not path)
    assert tail == "outputs for [180.0, 60.0]: %r\n" % (eng.evaluate([180.0, 60.0]),)
    assert gmod.newfactory == path                           # restored by the demo


def test_demo_entry_point_runs():
    pytest.importorskip("tarsel.vindra.util.graftery")
    done = subprocess.run([sys.executable, "-m", "tarsel.vindra.demo"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith('<?xml version="1.0"')
