"""Drawings of a model (Graphviz source and SVG) and the demo's drawing options."""

import re
from pathlib import Path

import pytest

from tarsel.vindra import demo, modeldraw
from tarsel.vindra import vindraconst as C
from tarsel.vindra.modelengine import ModelEngine
from tarsel.vindra.vindrarecords import LayerData

pytest.importorskip("tarsel.vindra.util.graftery")


def statements(source):
    """Node statements {key: attrs} and link statements {(origin, target): attrs}
    of Graphviz source as to_dot writes it, invisible links left out."""
    nodes, links = {}, {}
    for line in source.splitlines():
        m = re.match(r"\s*(\w+) -> (\w+)(?: \[(.*)\])?;$", line)
        if m:
            if "invis" not in (m.group(3) or ""):
                links[m.group(1), m.group(2)] = dict(re.findall(r'(\w+)="([^"]*)"', m.group(3) or ""))
            continue
        m = re.match(r"\s*(\w+) \[(.*)\];$", line)
        if m and m.group(1) not in ("graph", "node", "edge"):
            nodes[m.group(1)] = dict(re.findall(r'(\w+)="([^"]*)"', m.group(2)))
    return nodes, links


@pytest.fixture(scope="module")
def demo_source():
    engine, _ = demo.build()
    return modeldraw.to_dot(engine)


def test_demo_network(demo_source):
    nodes, links = statements(demo_source)
    # one box per layer, its nodes on one rank, in the model's order
    assert re.findall(r"subgraph cluster_(\d+)", demo_source) == ["0", "1", "2", "3", "4"]
    assert "{ rank=same; l2n0; l2n1; l2n2; }" in demo_source
    assert "graph [label=\"layer 0: in\\ninputs\"" in demo_source
    assert "layer 4\\noutputs, normalisation stage" in demo_source
    assert "layer 1\\nnormalisation stage" in demo_source
    # inputs and outputs marked, stage nodes named after what they normalise
    assert nodes["l0n0"]["label"] == "height\\ninput 0" and nodes["l0n0"]["shape"] == "cds"
    assert nodes["l4n0"]["label"] == "size\\noutput 0" and nodes["l4n0"]["shape"] == "cds"
    assert nodes["l1n1"]["label"] == "node9\\nnormalised weight"
    assert nodes["l1n1"]["fillcolor"] == nodes["l4n0"]["fillcolor"] == modeldraw.STAGE_FILL
    assert nodes["l2n0"]["label"] == "hidden0\\nTANH" and nodes["l2n0"]["shape"] == "ellipse"
    assert nodes["bias"]["style"] == "dashed"
    # every link once; bias links dashed, fixed links bold, values shown
    assert len(links) == 16
    assert links["bias", "l3n0"]["style"] == "dashed"
    assert links["bias", "l1n0"]["style"] == "dashed,bold"  # the stage's mean link is fixed too
    assert links["l0n0", "l1n0"]["style"] == "bold" and links["l0n0", "l1n0"]["headlabel"] == "0.1"
    assert links["l3n0", "l4n0"]["headlabel"] == "5"
    assert "style" not in links["l1n0", "l2n0"]


def test_read_model_round_trip_of_the_engine_xml():
    engine, _ = demo.build()
    model = modeldraw.read_model(engine.toFullXML())
    assert [(index, len(nodes)) for index, _, nodes in model.layers] == [(0, 2), (1, 2), (2, 3), (3, 1), (4, 1)]
    links = sorted(((ol, oi), (n.layer, n.index), style, value)
                   for _, _, nodes in model.layers for n in nodes for (ol, oi), _, style, value in n.links)
    assert links == sorted((o, t, s, v) for o, t, _, s, v in engine.links())
    assert [model.is_stage(k) for k in range(5)] == [False, True, False, False, True]


def test_large_model_without_values_loops_and_empty_layers():
    engine = ModelEngine(name="big")
    for index, length in enumerate((6, 8, 0, 5)):
        engine.modifyModel(_layer(index, length), C.ADDLAYER)
    for origin in range(6):
        for target in range(8):
            engine.mainModel.createLink((1, target), (0, origin), value=0.5)
    engine.modifyModel((1, 2, 1), C.DIFFERENTIALLOOP)
    source = modeldraw.to_dot(engine)
    nodes, links = statements(source)
    assert len(links) == 49 and all("headlabel" not in a for a in links.values())
    assert links["l1n2", "l1n2"] == {"style": "dotted", "label": "differential 1"}
    assert nodes["empty2"]["label"] == "(empty)"
    assert 'label="layer 3\\noutputs"' in source
    assert "headlabel" in modeldraw.to_dot(engine, values=True)


def _layer(index, length):
    return LayerData(name="", index=index, length=length)


def test_empty_model():
    nodes, links = statements(modeldraw.to_dot(ModelEngine()))
    assert list(nodes) == ["bias"] and links == {}


def test_names_are_quoted():
    engine = ModelEngine(name='say "hi"\\')
    engine.modifyModel(_layer(0, 1), C.ADDLAYER)
    engine.nodeNames[0, 0] = 'a "b"'
    source = modeldraw.to_dot(engine)
    assert 'label="a \\"b\\"\\ninput 0"' in source
    assert 'say \\"hi\\"\\\\: 1 layers' in source


needs_dot = pytest.mark.skipif(modeldraw.dot_program() is None, reason="Graphviz's dot is not installed")


@needs_dot
def test_svg(demo_source):
    svg = modeldraw.to_svg(demo_source)
    assert "<svg" in svg and "normalised height" in svg
    with pytest.raises(RuntimeError, match="dot failed"):
        modeldraw.to_svg("digraph {")


def test_demo_dot_option(capsys, demo_source):
    assert demo.main(["--dot"]) == 0
    assert capsys.readouterr().out == demo_source
    with pytest.raises(SystemExit):
        demo.main(["--dot", "--inputs", "1", "2"])


@needs_dot
def test_demo_svg_option(capsys, tmp_path):
    target = tmp_path / "net.svg"
    assert demo.main(["--svg", str(target)]) == 0
    out, err = capsys.readouterr()
    assert out.startswith("<?xml") and "<model" in out and err == ""
    assert "<svg" in target.read_text()


def test_demo_svg_option_without_dot(capsys, tmp_path, monkeypatch, demo_source):
    monkeypatch.setattr(modeldraw, "dot_program", lambda: None)
    assert demo.main(["--svg", str(tmp_path / "net.svg"), "--inputs", "180", "60"]) == 0
    out, err = capsys.readouterr()
    assert not (tmp_path / "net.svg").exists()
    assert (tmp_path / "net.gv").read_text() == demo_source
    assert "dot program is not installed" in err and str(tmp_path / "net.gv") in err
    assert "outputs for" in out


def test_committed_picture_shows_the_demo_network(demo_source):
    # Graphviz versions lay out differently; the picture must still show
    # every node and every link value of the demo as it is built today.
    svg = (Path(__file__).resolve().parent.parent / "docs" / "demo-network.svg").read_text(encoding="utf-8")
    texts = set(re.findall(r"<text[^>]*>([^<]*)</text>", svg))
    nodes, links = statements(demo_source)
    for attrs in nodes.values():
        assert set(attrs["label"].split("\\n")) <= texts, attrs
    assert {a["headlabel"] for a in links.values()} <= {t.replace("&#45;", "-") for t in texts}
