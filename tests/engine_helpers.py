"""Small builders and readers for tests on the reference model engine."""

import xml.etree.ElementTree as ET

from tarsel.vindra import vindraconst as C
from tarsel.vindra.modelengine import ModelEngine
from tarsel.vindra.vindrarecords import LayerData


def layer_names(count):
    """'x' for the inputs, 'y' for the outputs, 'h', 'g', ... in between."""
    if count == 1:
        return ["x"]
    return ["x"] + list("hgfe")[:count - 2] + ["y"]


def net(*sizes, activfunc=""):
    """An engine with layers of the given sizes, nodes named x0, x1, h0, ..., y0."""
    eng = ModelEngine()
    for index, (name, length) in enumerate(zip(layer_names(len(sizes)), sizes)):
        eng.modifyModel(LayerData(name=name, index=index, length=length,
                                  activfunc=activfunc), C.ADDLAYER)
    return eng


def link(eng, origin, target, value=0.0, style=0, name=""):
    return eng.mainModel.createLink(target, origin, value=value, style=style, name=name)


def rows(eng):
    """Links as (origin, target, name, style, value), by target then origin."""
    return eng.links()


def pairs(eng):
    """Links as (origin, target) only."""
    return [(o, t) for o, t, _, _, _ in eng.links()]


def parse(eng):
    return ET.fromstring(eng.toFullXML())


def xml_layers(root):
    """[(index, name, [node names])] from a model's XML, bias layer included."""
    return [(int(lay.get("index")), lay.get("name"),
             [node.get("name") for node in lay.findall("node")])
            for lay in root.findall("layer")]
