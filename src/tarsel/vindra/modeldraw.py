"""Drawings of a model: Graphviz source, and SVG through Graphviz's ``dot``.

The model is read from its XML, as a model engine renders it with
``toFullXML()`` (the format is described in ``tarsel.vindra.modelengine``),
so any engine that renders that format can be drawn::

    from tarsel.vindra import modeldraw
    source = modeldraw.to_dot(engine)          # Graphviz source text
    svg = modeldraw.to_svg(source)             # needs Graphviz's dot program

The drawing runs from left to right, one rank per layer (a box around each
layer, named after it):

* input nodes (layer 0) and output nodes (the last layer) are arrow-shaped,
  blue and green;
* the nodes of a normalisation stage (a layer whose nodes each take one
  fixed link from one node and links from the bias node only, as the
  workshop's normalizeInputs and normalizeOutputs build them) are yellow;
* hidden nodes are ellipses, with their activation under their name;
* links from the bias node are dashed, fixed links are bold and blue;
* on small models (up to SMALL_MODEL_LINKS links) each link carries its
  value next to its arrowhead;
* loops are drawn as dotted arcs from a node to itself.
"""

import shutil
import subprocess
import xml.etree.ElementTree as ET

from . import vindraconst as C

#: Models with at most this many links show each link's value.
SMALL_MODEL_LINKS = 40

INPUT_FILL = "#cfe2ff"
OUTPUT_FILL = "#d1f0d8"
STAGE_FILL = "#fff1b8"
FIXED_COLOUR = "#1f5fbf"
BIAS_COLOUR = "#555555"


class Node:
    __slots__ = ("layer", "index", "name", "activation", "value", "links")

    def __init__(self, layer, index, name, activation, value):
        self.layer = layer
        self.index = index
        self.name = name
        self.activation = activation
        self.value = value
        self.links = []  # incoming: (origin (layer, index), name, style, value)

    @property
    def key(self):
        return "bias" if self.layer == -1 else "l{0}n{1}".format(self.layer, self.index)


class Model:
    """A model as read from its XML: layers of nodes, incoming links, loops."""

    def __init__(self, name):
        self.name = name
        self.layers = []      # (index, name, [Node]) from the input layer on
        self.bias = None      # the bias node
        self.loops = []       # (kind, layer, node, order)

    @property
    def link_count(self):
        return sum(len(n.links) for _, _, nodes in self.layers for n in nodes)

    def is_stage(self, position):
        """Whether the layer at `position` is a normalisation stage."""
        if position == 0:
            return False
        nodes = self.layers[position][2]
        if not nodes:
            return False
        for node in nodes:
            others = [lk for lk in node.links if lk[0][0] != -1]
            if len(others) != 1 or not all(lk[2] & C.LS_FIXE for lk in node.links):
                return False
        return True


def read_model(xml_text):
    """The Model described by the engine's XML text."""
    root = ET.fromstring(xml_text)
    model = Model(root.get("name", "model"))
    for layer in root.iter("layer"):
        index = int(layer.get("index"))
        nodes = []
        for el in layer.findall("node"):
            node = Node(index, int(el.get("index")), el.get("name", ""), el.get("activation", ""),
                        float(el.get("value", "0")))
            for link in el.findall("link"):
                origin = tuple(int(x) for x in link.get("origin").split(","))
                node.links.append((origin, link.get("name", ""), int(link.get("style", "0")),
                                   float(link.get("value", "0"))))
            nodes.append(node)
        if index == -1:
            model.bias = nodes[0] if nodes else None
        else:
            model.layers.append((index, layer.get("name", ""), nodes))
    model.layers.sort(key=lambda entry: entry[0])
    for loop in root.iter("loop"):
        model.loops.append((loop.get("kind", "loop"), int(loop.get("layer")), int(loop.get("node")),
                            int(loop.get("order", "0"))))
    return model


def _quote(text):
    return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def _attrs(**attrs):
    return "[" + ", ".join("{0}={1}".format(k, _quote(v)) for k, v in attrs.items() if v is not None) + "]"


def _number(value):
    return "{0:.3g}".format(value)


def to_dot(model, values=None):
    """Graphviz source of a model: an engine (drawn from ``toFullXML()``),
    its XML text, or a Model.  `values`: label the links with their values
    (default: when the model has at most SMALL_MODEL_LINKS links)."""
    if hasattr(model, "toFullXML"):
        model = model.toFullXML()
    if isinstance(model, str):
        model = read_model(model)
    if values is None:
        values = model.link_count <= SMALL_MODEL_LINKS
    last = len(model.layers) - 1
    names = {(n.layer, n.index): n.name for _, _, nodes in model.layers for n in nodes}
    out = [
        "digraph model {",
        # remincross off: the order of the nodes in each layer, set below,
        # stays as it is in the model.
        "  graph " + _attrs(rankdir="LR", newrank="true", remincross="false", nodesep="0.25", ranksep="1.4",
                            fontname="Helvetica", fontsize="10", labelloc="b",
                            label="{0}: {1} layers, {2} links\n"
                                  "dashed: link from the bias node; bold blue: fixed link".format(
                                      model.name, len(model.layers), model.link_count)) + ";",
        "  node " + _attrs(fontname="Helvetica", fontsize="10", style="filled", fillcolor="white") + ";",
        # Values go next to the arrowheads: labels in the middle of the links
        # would make Graphviz route the links around them.
        "  edge " + _attrs(fontname="Helvetica", fontsize="8", arrowsize="0.6", labelfontsize="8",
                           labeldistance="3.2", labelangle="12", labelfontcolor="#333333") + ";",
    ]
    if model.bias is not None:
        out.append("  bias " + _attrs(label="bias\n1", shape="circle", style="dashed", color=BIAS_COLOUR,
                                      fontcolor=BIAS_COLOUR) + ";")
    previous = None
    for position, (index, name, nodes) in enumerate(model.layers):
        stage = model.is_stage(position)
        roles = []
        if position == 0:
            roles.append("inputs")
        if position == last and position:
            roles.append("outputs")
        if stage:
            roles.append("normalisation stage")
        title = "layer {0}{1}".format(index, ": " + name if name else "")
        if roles:
            title += "\n" + ", ".join(roles)
        out.append("  subgraph cluster_{0} {{".format(position))
        out.append("    graph " + _attrs(label=title, style="rounded,dashed" if stage else "rounded",
                                          color="#999999") + ";")
        keys = []
        for node in nodes:
            label = node.name
            if position == 0:
                attrs = dict(shape="cds", fillcolor=INPUT_FILL, label="{0}\ninput {1}".format(label, node.index))
            elif position == last:
                attrs = dict(shape="cds", fillcolor=OUTPUT_FILL,
                             label="{0}\noutput {1}".format(label, node.index))
            elif stage:
                origin = next(lk[0] for lk in node.links if lk[0][0] != -1)
                attrs = dict(shape="box", style="rounded,filled", fillcolor=STAGE_FILL,
                             label="{0}\nnormalised {1}".format(label, names.get(origin, "")))
            else:
                attrs = dict(shape="ellipse", label=label + ("\n" + node.activation if node.activation else ""))
            if stage and position == last:
                attrs["fillcolor"] = STAGE_FILL
            out.append("    {0} {1};".format(node.key, _attrs(**attrs)))
            keys.append(node.key)
        if not nodes:
            keys.append("empty{0}".format(position))
            out.append("    {0} {1};".format(keys[0], _attrs(label="(empty)", shape="plaintext",
                                                             style="solid")))
        out.append("    { rank=same; " + "; ".join(keys) + "; }")
        if len(keys) > 1:
            # Node 0 on top, then the others in order, whatever the links
            # (from left to right, Graphviz stacks a rank's nodes bottom up).
            out.append("    " + " -> ".join(reversed(keys)) + " [style=invis];")
        out.append("  }")
        if previous is not None:
            # Keeps the layers in order from left to right even where no
            # link joins two neighbouring layers.
            out.append("  {0} -> {1} [style=invis];".format(previous, keys[0]))
        previous = keys[0]
    for _, _, nodes in model.layers:
        for node in nodes:
            for (ol, oi), link_name, style, value in node.links:
                origin = "bias" if ol == -1 else "l{0}n{1}".format(ol, oi)
                attrs = {}
                kinds = []
                if ol == -1:
                    kinds.append("dashed")
                    attrs["color"] = BIAS_COLOUR
                if style & C.LS_FIXE:
                    kinds.append("bold")
                    attrs["color"] = FIXED_COLOUR
                    attrs["penwidth"] = "1.8"
                if kinds:
                    attrs["style"] = ",".join(kinds)
                if values:
                    attrs["headlabel"] = _number(value)
                out.append("  {0} -> {1}{2};".format(origin, node.key, " " + _attrs(**attrs) if attrs else ""))
    for kind, layer, index, order in model.loops:
        key = "l{0}n{1}".format(layer, index)
        out.append("  {0} -> {0} {1};".format(key, _attrs(style="dotted", label="{0} {1}".format(kind, order))))
    out.append("}")
    return "\n".join(out) + "\n"


def dot_program():
    """Path of Graphviz's dot program, or None when it is not installed."""
    return shutil.which("dot")


def to_svg(source):
    """SVG text of Graphviz source, made by Graphviz's dot program.

    Raises FileNotFoundError when dot is not installed, RuntimeError when it
    fails."""
    dot = dot_program()
    if dot is None:
        raise FileNotFoundError("Graphviz's dot program is not installed")
    proc = subprocess.run([dot, "-Tsvg"], input=source.encode("utf-8"), capture_output=True)
    if proc.returncode != 0:
        raise RuntimeError("dot failed: " + proc.stderr.decode("utf-8", "replace").strip())
    return proc.stdout.decode("utf-8")
