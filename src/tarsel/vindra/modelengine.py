"""Reference model engine: a small, plain, in-memory neural-network model.

``ModelEngine`` holds one feed-forward network and offers everything the
model workshop (``tarsel.vindra.util.graftery``) drives: edit records
submitted through ``modifyModel(record, code)``, the main model
``engine.mainModel`` whose operations give the same edits with plain values,
the ``info`` and ``nodeNames`` tables, node and link records, and the model
rendered as XML.  It also evaluates the network (``evaluate``).  It is a
reference, written for clarity, not speed.

Model
-----
* Layers are numbered from 0: layer 0 holds the inputs, the last layer the
  outputs.  Layer -1 is the bias layer; it holds one node, node 0, named
  "bias", whose output is always 1.0.  It is not counted in
  ``info[C.LAYER_COUNT]`` and it can be neither deleted nor edited apart
  from its name and its links.  -1 is never Python's "last" for a layer.
* Layer -2 is the current layer: the last hidden layer (the layer before the
  output layer; there must be at least three layers).  When a layer is
  *added* at -2 it is inserted before the output layer (appended when the
  model has fewer than two layers); added at -1 it is appended; added at any
  index from 0 to the layer count it is inserted there and the later layers
  move up by one.  Links stay with their nodes when layers or nodes move.
* Node index -1 is the last node of a layer; when a node is added (or moved)
  to index -1 it is appended.  An add at an index inside the layer inserts
  the node there.  Other negative indexes are errors.
* Every node has an identifier (``nodeID``, 1 is the bias node, new nodes get
  2, 3, ... and never more than 65535), a name, an activation (stored as an
  index of ``C.ACTIVATION_NAMES``; given by name or index), a node type and a
  value.  Nodes created with a layer are named after the layer and their
  index ("hidden0", "hidden1") or, for an unnamed layer, "node<ID>".
* A link goes from an origin node to a target node (never into the bias
  node, never from a node to itself, at most one per pair).  It has an
  identifier (``SynID``, 1, 2, ...), a name, a style and a value (a finite
  float).  Styles are bit flags: ``C.LS_FIXE`` marks a fixed link, whose
  value survives a re-initialisation; ``C.LS_TELQUEL`` ("as is") makes an
  add of an existing link and a delete of a missing link do nothing.  A link
  keeps the style it was made with.  A look-up by style (delete, modify,
  ``getLink``, ``getSynapseInfo``) matches a link that has every bit of the
  style other than ``C.LS_TELQUEL``: style 0 matches any link, ``C.LS_FIXE``
  finds a link made with ``C.LS_FIXE + C.LS_TELQUEL``.
* Only net index -1 and 0 (the one network) are accepted.
* Any request for a node, layer or link that does not exist raises
  ``IndexError`` (a layer or node address) or ``KeyError`` (a link, a node
  ID, a link ID), a bad value ``ValueError`` or ``TypeError``; the message
  names the address and the model is left unchanged.

Edits (``modifyModel(record, code)``; the main model's operation in brackets)
------------------------------------------------------------------------------
* ``ADDNODE`` (NodeData): add a node at ``layerIndex``/``nodeindex`` with
  ``name``, ``activation``, ``nodetype``, ``value``; ``nodeID`` 0 lets the
  engine choose the ID.  The edit style is not used (a new node has no
  links).  Returns the new node's ID.
* ``DELETENODE`` (NodeData) [``deleteNode(layerindex, nodeindex, style)``]:
  remove the node with its links and loops.
* ``MOVENODE`` (SynapseData origin -> target) [``moveNode(target, origin,
  style=)``]: take the origin node out of its layer and insert it at the
  target address (index counted after the removal; -1 appends).  The node
  keeps its links.
* ``MERGENODE`` (SynapseData) [``mergeNode(target, origin, inputs=,
  outputs=)``]: the origin node takes over the target node's incoming links
  when ``inputbool`` is true and its outgoing links when ``outputbool`` is
  true; the target node stays.  A taken-over link keeps its ID, name, style
  and value; one that would join the origin to itself, or duplicate a link
  the origin already has, is dropped.
* ``MODIFYNODE`` (a node record from ``getNodeInfo``, or a NodeData naming
  the node by ``nodeID`` or by address): the node takes the record's name,
  activation, node type and value.  Unless the record's style holds
  ``C.PS_KEEP_LINKS`` the node also loses all its links; records handed out
  by ``getNodeInfo`` carry ``C.PS_KEEP_LINKS``.
* ``ADDLINK`` (SynapseData) [``createLink(target, origin, value=, style=,
  name=)``]: add a link; returns its ID (``None`` when an existing link was
  left as is).
* ``DELETELINK`` (SynapseData) [engine ``deleteLink(target, origin,
  style=)``]: remove the link.
* ``MODIFYLINK`` (a link record from ``getSynapseInfo``, found by its
  ``SynID``, or a SynapseData found by endpoints and style): the link takes
  the record's name and value.  On the main model, ``getLink`` hands out the
  link itself: assigning its ``value`` or ``sname`` takes effect at once.
* ``ADDLOOP`` (LoopData) and ``DIFFERENTIALLOOP`` (a LoopData, or a
  ``(layer, node[, order])`` sequence): record a loop on a node, with its
  order (an integer, 0 or more) and the flags ``nosynapse`` and
  ``existingnode`` as given.  Loops go with their node and are listed in the
  XML; they take no part in ``evaluate``.
* ``ADDLAYER`` (LayerData): add a layer of ``length`` nodes with the
  activation ``activfunc`` and node type ``ntype``; returns its index.
* ``DELETELAYER`` (LayerData) [``deleteLayer(index, style)``]: remove the
  layer, its nodes and their links.  The edit style is not used.
* ``COMPACTMODEL`` (the record is the style, not used): remove hidden nodes
  (layers 1 to count - 2) that have no link and no loop, then the hidden
  layers left empty.
* ``engine.action = C.MA_REINIT_MODEL``: every node value goes to 0.0 and
  every link without ``C.LS_FIXE`` gets a fixed pseudo-random weight in
  [-0.5, 0.5) drawn from its ID and the engine's ``seed``.
* [``isolateInput(index, style)``]: remove every link leaving input
  ``index`` (matched by style as above).
* [``setOutputParams(name, activ, index)``]: output ``index`` (when
  ``0 <= index < output count``) or every output gets the activation
  ``activ``; a true ``name`` names the one output, or output k of all
  ``name`` plus "_k" (output 0 plain ``name``).

Evaluation
----------
``evaluate(inputs)`` sets the input nodes' values, then computes the nodes
layer by layer from layer 1: the sum over the node's incoming links of
weight times the origin's value (the bias node gives 1.0; an origin in a
layer not yet computed gives its current value), passed through the node's
activation ('' and 'LINEAR' are the identity; 'TANH', 'SIGMOID', 'RELU',
'GAUSS' = exp(-x*x), 'EXP').  It returns the output values.

XML (``toFullXML()``, and the same text as ``NMLstring``)
---------------------------------------------------------
::

    <?xml version="1.0" encoding="utf-8"?>
    <model name="model" layers="3" inputs="2" outputs="1">
      <layer index="-1" name="bias" length="1">
        <node index="0" id="1" name="bias" activation="" type="1" value="1.0"/>
      </layer>
      <layer index="0" name="in" length="2">
        <node index="0" id="2" name="x0" activation="" type="1" value="0.0"/>
        ...
      </layer>
      <layer index="1" name="hidden" length="3">
        <node index="0" id="4" name="hidden0" activation="TANH" type="1" value="0.0">
          <link id="3" origin="-1,0" name="bias-hidden0" style="0" value="0.25"/>
          <link id="1" origin="0,0" name="x0-hidden0" style="1" value="1.0"/>
        </node>
        ...
      </layer>
      <loop kind="loop" layer="1" node="0" id="4" order="1" nosynapse="0" existingnode="0"/>
    </model>

The bias layer comes first, then the layers in order, each node with its
incoming links ordered by origin address (``origin`` is "layer,index").
Values are written with ``repr`` (they read back exactly); names are
escaped as XML attribute text.  Loops follow the layers, in the order they
were added (``kind`` is "loop" or "differential", ``layer``/``node``/``id``
give the node's current place).
"""

import math
import operator
import random
from collections.abc import Sequence
from xml.sax.saxutils import quoteattr

from . import vindraconst as C
from .vindrarecords import NodeData, SynapseData

__all__ = ["ModelEngine", "MainModel"]

BIAS_LAYER = -1
CURRENT_LAYER = -2
LAST = -1
MAX_NODE_ID = C.CHILD_KEY_STRIDE - 1


def _clamped_exp(x):
    return math.exp(min(x, 700.0))


def _sigmoid(x):
    if x >= 0:
        return 1.0 / (1.0 + math.exp(-x))
    e = math.exp(x)
    return e / (1.0 + e)


_ACTIVATIONS = {
    C.ACT_NONE: lambda x: x,
    C.ACT_LINEAR: lambda x: x,
    C.ACT_TANH: math.tanh,
    C.ACT_SIGMOID: _sigmoid,
    C.ACT_RELU: lambda x: x if x > 0.0 else 0.0,
    C.ACT_GAUSS: lambda x: math.exp(-x * x),
    C.ACT_EXP: _clamped_exp,
}


# -- value checks -------------------------------------------------------------

def _int(value, what):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s"
                        % (what, type(value).__name__)) from None


def _real(value, what):
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError("%s must be a real number, not %r" % (what, value)) from None
    if not math.isfinite(number):
        raise ValueError("%s must be finite, not %r" % (what, number))
    return number


def _name(value, what="name"):
    if not isinstance(value, str):
        raise TypeError("%s must be a string, not %s" % (what, type(value).__name__))
    return value


def _link_style(value):
    style = _int(value, "link style")
    if style < 0 or style & ~C.LS_ALL:
        raise ValueError("unknown link style %d" % style)
    return style


def _node_style(value):
    return _int(value, "node style")


def _net(netindex):
    net = _int(netindex, "netindex")
    if net not in (-1, 0):
        raise IndexError("no network %d (the model has one network, index 0)" % net)


def _endpoint(value, what):
    try:
        layer, index = value
    except (TypeError, ValueError):
        raise TypeError("%s must be a (layer, index) pair, not %r" % (what, value)) from None
    return _int(layer, what + " layer"), _int(index, what + " index")


# -- model parts --------------------------------------------------------------

class _Layer:
    __slots__ = ("name", "nodes")

    def __init__(self, name):
        self.name = name
        self.nodes = []


class _Node:
    __slots__ = ("id", "name", "activation", "nodetype", "value", "layer",
                 "inputs", "outputs")

    def __init__(self, nid, name, activation, nodetype, value, layer):
        self.id = nid
        self.name = name
        self.activation = activation
        self.nodetype = nodetype
        self.value = value
        self.layer = layer
        self.inputs = []    # links ending here
        self.outputs = []   # links leaving here (the node's child links)


class Link:
    """A link of the model, handed out live by ``MainModel.getLink``.

    Assigning ``value`` or ``sname`` (the same field as ``name``) changes the
    link in the model at once.
    """

    __slots__ = ("_engine", "_id", "_origin", "_target", "_style", "_value", "_name")

    def __init__(self, engine, lid, origin, target, style, value, name):
        self._engine = engine
        self._id = lid
        self._origin = origin
        self._target = target
        self._style = style
        self._value = value
        self._name = name

    @property
    def SynID(self):
        return self._id

    @property
    def style(self):
        return self._style

    @property
    def value(self):
        return self._value

    @value.setter
    def value(self, value):
        self._value = _real(value, "link value")

    @property
    def name(self):
        return self._name

    @name.setter
    def name(self, value):
        self._name = _name(value, "link name")

    sname = name

    @property
    def origin(self):
        """The origin node's address, (layer, index)."""
        return self._engine._address(self._origin)

    @property
    def target(self):
        """The target node's address, (layer, index)."""
        return self._engine._address(self._target)

    def __repr__(self):
        return "<Link %d %r -> %r name=%r style=%d value=%r>" % (
            self._id, self.origin, self.target, self._name, self._style, self._value)


class _Loop:
    __slots__ = ("kind", "node", "order", "nosynapse", "existingnode")

    def __init__(self, kind, node, order, nosynapse, existingnode):
        self.kind = kind
        self.node = node
        self.order = order
        self.nosynapse = nosynapse
        self.existingnode = existingnode


# -- tables -------------------------------------------------------------------

class InfoTable:
    """``info[code]`` for counts, ``info[key, code]`` for items."""

    __slots__ = ("_engine",)

    def __init__(self, engine):
        self._engine = engine

    def __getitem__(self, key):
        eng = self._engine
        if isinstance(key, tuple):
            if len(key) != 2:
                raise KeyError("info key must be (item, code), not %r" % (key,))
            item, code = key
            if code == C.II_P_LAYER_LENGTH:
                return len(eng._layer(item).nodes)
            if code == C.II_P_SYN_CHILDREN:
                return len(eng._node_by_id(item).outputs)
            if code == C.II_P_SYN_CHILD_NUM:
                item = _int(item, "child link key")
                nid, pos = item % C.CHILD_KEY_STRIDE, item // C.CHILD_KEY_STRIDE
                node = eng._node_by_id(nid)
                if item < 0 or pos >= len(node.outputs):
                    raise IndexError("node %d has no child link %d (it has %d)"
                                     % (nid, pos, len(node.outputs)))
                return node.outputs[pos]._id
            raise KeyError("unknown info item code %r" % (code,))
        if key == C.LAYER_COUNT:
            return len(eng._layers)
        if key == C.INPUT_COUNT:
            return len(eng._layers[0].nodes) if eng._layers else 0
        if key == C.OUTPUT_COUNT:
            return len(eng._layers[-1].nodes) if eng._layers else 0
        raise KeyError("unknown info code %r" % (key,))


class NodeNameTable:
    """``nodeNames[layer, index]``: read or assign a node's name."""

    __slots__ = ("_engine",)

    def __init__(self, engine):
        self._engine = engine

    def __getitem__(self, key):
        layer, index = _endpoint(key, "node")
        return self._engine._node(layer, index).name

    def __setitem__(self, key, name):
        layer, index = _endpoint(key, "node")
        node = self._engine._node(layer, index)
        node.name = _name(name)


class NameList(Sequence):
    """Live names of the input layer or of the output layer.

    Reading item i gives the name of node i; assigning it renames the node.
    """

    __slots__ = ("_engine", "_which")

    def __init__(self, engine, which):
        self._engine = engine
        self._which = which   # 0: inputs, -1: outputs

    def _nodes(self):
        layers = self._engine._layers
        return layers[self._which].nodes if layers else []

    def _at(self, index):
        nodes = self._nodes()
        i = _int(index, "position")
        if not 0 <= i < len(nodes):
            raise IndexError("no %s %d (there are %d)"
                             % ("input" if self._which == 0 else "output", i, len(nodes)))
        return nodes[i]

    def __len__(self):
        return len(self._nodes())

    def __getitem__(self, index):
        return self._at(index).name

    def __setitem__(self, index, name):
        node = self._at(index)
        node.name = _name(name)

    def __iter__(self):
        return iter([n.name for n in self._nodes()])

    def __repr__(self):
        return repr(list(self))


# -- the engine -----------------------------------------------------------------

class ModelEngine:
    """A neural-network model with the interface the model workshop drives."""

    def __init__(self, name="model", seed=0):
        self.name = name
        self.seed = seed
        self._layers = []
        self._bias_layer = _Layer("bias")
        bias = _Node(1, "bias", C.ACT_NONE, 1, 1.0, self._bias_layer)
        self._bias_layer.nodes.append(bias)
        self._nodes = {1: bias}
        self._links = {}
        self._loops = []
        self._next_node_id = 2
        self._next_link_id = 1
        self._action = 0
        self.info = InfoTable(self)
        self.nodeNames = NodeNameTable(self)
        self.inputNames = NameList(self, 0)
        self.outputNames = NameList(self, -1)
        self.mainModel = MainModel(self)

    def __repr__(self):
        return "<ModelEngine %r: layers %s>" % (
            self.name, [len(layer.nodes) for layer in self._layers])

    # -- addresses ----------------------------------------------------------

    def _layer_index(self, layer):
        """Resolve a layer address for a look-up; -1 is the bias layer."""
        idx = _int(layer, "layer")
        count = len(self._layers)
        if idx == CURRENT_LAYER:
            if count < 3:
                raise IndexError("layer -2 is the last hidden layer, and the model "
                                 "has none (%d layers)" % count)
            return count - 2
        if idx == BIAS_LAYER or 0 <= idx < count:
            return idx
        raise IndexError("no layer %d (the model has %d layers)" % (idx, count))

    def _layer(self, layer):
        idx = self._layer_index(layer)
        return self._bias_layer if idx == BIAS_LAYER else self._layers[idx]

    def _node_index(self, lay, layer_idx, index):
        i = _int(index, "node index")
        count = len(lay.nodes)
        if i == LAST and count:
            return count - 1
        if 0 <= i < count:
            return i
        raise IndexError("no node %d in layer %d (layer length %d)" % (i, layer_idx, count))

    def _node(self, layer, index):
        idx = self._layer_index(layer)
        lay = self._bias_layer if idx == BIAS_LAYER else self._layers[idx]
        return lay.nodes[self._node_index(lay, idx, index)]

    def _node_by_id(self, nid):
        nid = _int(nid, "node ID")
        try:
            return self._nodes[nid]
        except KeyError:
            raise KeyError("no node with ID %d" % nid) from None

    def _link_by_id(self, lid):
        lid = _int(lid, "link ID")
        try:
            return self._links[lid]
        except KeyError:
            raise KeyError("no link with ID %d" % lid) from None

    def _address(self, node):
        lay = node.layer
        idx = BIAS_LAYER if lay is self._bias_layer else self._layers.index(lay)
        return idx, lay.nodes.index(node)

    def _insert_position(self, layer, index):
        """Resolve a place for a new node: (layer object, position)."""
        idx = self._layer_index(layer)
        if idx == BIAS_LAYER:
            raise ValueError("the bias layer holds only the bias node")
        lay = self._layers[idx]
        pos = _int(index, "node index")
        if pos == LAST:
            return lay, len(lay.nodes)
        if 0 <= pos <= len(lay.nodes):
            return lay, pos
        raise IndexError("cannot place a node at index %d of layer %d (layer length %d)"
                         % (pos, idx, len(lay.nodes)))

    def _new_node_id(self, wanted=0):
        wanted = _int(wanted, "nodeID")
        if wanted:
            if not 1 < wanted <= MAX_NODE_ID:
                raise ValueError("nodeID %d out of range (2 to %d)" % (wanted, MAX_NODE_ID))
            if wanted in self._nodes:
                raise ValueError("nodeID %d is taken" % wanted)
            return wanted
        nid = self._next_node_id
        while nid in self._nodes:
            nid += 1
        if nid > MAX_NODE_ID:
            nid = next((i for i in range(2, MAX_NODE_ID + 1) if i not in self._nodes), None)
            if nid is None:
                raise ValueError("the model is full (%d nodes)" % MAX_NODE_ID)
        return nid

    def _find_link(self, origin, target):
        for link in origin.outputs:
            if link._target is target:
                return link
        return None

    def _matching_link(self, origin_ep, target_ep, style):
        """The link between two addresses having the style's bits, or None."""
        wanted = _link_style(style) & ~C.LS_TELQUEL
        origin = self._node(*origin_ep)
        target = self._node(*target_ep)
        link = self._find_link(origin, target)
        if link is None or link._style & wanted != wanted:
            return None
        return link

    def _unlink(self, link):
        link._origin.outputs.remove(link)
        link._target.inputs.remove(link)
        del self._links[link._id]

    def _drop_node(self, node):
        for link in node.inputs + node.outputs:
            self._unlink(link)
        self._loops = [lp for lp in self._loops if lp.node is not node]
        node.layer.nodes.remove(node)
        del self._nodes[node.id]

    # -- edits (both paths end here) -----------------------------------------

    def _add_node(self, layer, index, name, activation, nodetype, value, nodeID, netindex):
        _net(netindex)
        lay, pos = self._insert_position(layer, index)
        name = _name(name)
        act = C.getActivIndex(activation)
        ntype = _int(nodetype, "nodetype")
        value = _real(value, "node value")
        nid = self._new_node_id(nodeID)
        node = _Node(nid, name, act, ntype, value, lay)
        lay.nodes.insert(pos, node)
        self._nodes[nid] = node
        self._next_node_id = max(self._next_node_id, nid + 1)
        return nid

    def _delete_node(self, layer, index, style):
        _node_style(style)
        node = self._node(layer, index)
        if node.layer is self._bias_layer:
            raise ValueError("the bias node cannot be deleted")
        self._drop_node(node)

    def _move_node(self, target, origin, style):
        _node_style(style)
        node = self._node(*origin)
        if node.layer is self._bias_layer:
            raise ValueError("the bias node cannot be moved")
        tlayer, tindex = target
        idx = self._layer_index(tlayer)
        if idx == BIAS_LAYER:
            raise ValueError("the bias layer holds only the bias node")
        lay = self._layers[idx]
        pos = _int(tindex, "node index")
        room = len(lay.nodes) - (1 if node.layer is lay else 0)
        if pos == LAST:
            pos = room
        elif not 0 <= pos <= room:
            raise IndexError("cannot move a node to index %d of layer %d (room for 0 to %d)"
                             % (pos, idx, room))
        node.layer.nodes.remove(node)
        lay.nodes.insert(pos, node)
        node.layer = lay

    def _merge_node(self, target, origin, inputs, outputs):
        onode = self._node(*origin)
        tnode = self._node(*target)
        if onode is tnode:
            raise ValueError("cannot merge node %r with itself" % (self._address(onode),))
        if self._bias_layer in (onode.layer, tnode.layer):
            raise ValueError("the bias node cannot be merged")
        if inputs:
            for link in list(tnode.inputs):
                tnode.inputs.remove(link)
                if link._origin is onode or self._find_link(link._origin, onode):
                    link._origin.outputs.remove(link)
                    del self._links[link._id]
                else:
                    link._target = onode
                    onode.inputs.append(link)
        if outputs:
            for link in list(tnode.outputs):
                tnode.outputs.remove(link)
                if link._target is onode or self._find_link(onode, link._target):
                    link._target.inputs.remove(link)
                    del self._links[link._id]
                else:
                    link._origin = onode
                    onode.outputs.append(link)

    def _modify_node(self, record):
        nid = getattr(record, "nodeID", 0)
        if nid:
            node = self._node_by_id(nid)
        else:
            _net(record.netindex)
            node = self._node(record.layerIndex, record.nodeindex)
        name = _name(record.name)
        act = C.getActivIndex(record.activation)
        ntype = _int(record.nodetype, "nodetype")
        value = _real(record.value, "node value")
        keep = _node_style(record.stylePos) & C.PS_KEEP_LINKS
        if node.layer is self._bias_layer and (value != 1.0 or act != node.activation):
            raise ValueError("the bias node's value (1.0) and activation are fixed")
        if not keep:
            for link in node.inputs + node.outputs:
                self._unlink(link)
        node.name = name
        node.activation = act
        node.nodetype = ntype
        node.value = value

    def _add_link(self, origin, target, value, style, name):
        style = _link_style(style)
        value = _real(value, "link value")
        name = _name(name, "link name")
        onode = self._node(*origin)
        tnode = self._node(*target)
        if tnode.layer is self._bias_layer:
            raise ValueError("no link can end at the bias node")
        if onode is tnode:
            raise ValueError("no link can join node %r to itself" % (self._address(onode),))
        if self._find_link(onode, tnode) is not None:
            if style & C.LS_TELQUEL:
                return None
            raise ValueError("there is already a link from %r to %r"
                             % (self._address(onode), self._address(tnode)))
        lid = self._next_link_id
        self._next_link_id += 1
        link = Link(self, lid, onode, tnode, style, value, name)
        onode.outputs.append(link)
        tnode.inputs.append(link)
        self._links[lid] = link
        return lid

    def _delete_link(self, origin, target, style):
        link = self._matching_link(origin, target, style)
        if link is None:
            if _link_style(style) & C.LS_TELQUEL:
                return
            raise KeyError("no link from %r to %r with style %d" % (origin, target, style))
        self._unlink(link)

    def _get_link(self, origin, target, style):
        link = self._matching_link(origin, target, style)
        if link is None:
            raise KeyError("no link from %r to %r with style %d" % (origin, target, style))
        return link

    def _modify_link(self, record):
        lid = getattr(record, "SynID", 0)
        if lid:
            link = self._link_by_id(lid)
        else:
            _net(record.netindex)
            link = self._get_link((record.originlayer, record.originindex),
                                  (record.targetlayer, record.targetindex), record.style)
        name = _name(record.name, "link name")
        value = _real(record.value, "link value")
        link._name = name
        link._value = value

    def _loop_node(self, layer, node, order):
        target = self._node(layer, node)
        order = _int(order, "loop order")
        if order < 0:
            raise ValueError("loop order must be 0 or more, not %d" % order)
        return target, order

    def _loop_from_record(self, kind, record):
        if isinstance(record, (tuple, list)):
            if not 2 <= len(record) <= 3:
                raise TypeError("a loop is (layer, node[, order]), not %r" % (record,))
            layer, node, order = (tuple(record) + (0,))[:3]
            nosynapse = existingnode = 0
        else:
            layer, node, order = record.layer, record.node, record.order
            nosynapse, existingnode = record.nosynapse, record.existingnode
        target, order = self._loop_node(layer, node, order)
        self._loops.append(_Loop(kind, target, order, int(bool(nosynapse)),
                                 int(bool(existingnode))))

    def _add_layer(self, name, index, length, activfunc, ntype, style):
        name = _name(name, "layer name")
        idx = _int(index, "layer index")
        length = _int(length, "layer length")
        act = C.getActivIndex(activfunc)
        ntype = _int(ntype, "ntype")
        _int(style, "layer style")
        count = len(self._layers)
        if idx == LAST:
            idx = count
        elif idx == CURRENT_LAYER:
            idx = count - 1 if count >= 2 else count
        elif not 0 <= idx <= count:
            raise IndexError("cannot add a layer at index %d (the model has %d layers)"
                             % (idx, count))
        if length < 0:
            raise ValueError("layer length must be 0 or more, not %d" % length)
        free = MAX_NODE_ID - 1 - (len(self._nodes) - 1)
        if length > free:
            raise ValueError("no room for %d more nodes (%d left)" % (length, free))
        lay = _Layer(name)
        for i in range(length):
            nid = self._new_node_id()
            self._next_node_id = nid + 1
            node = _Node(nid, "%s%d" % (name, i) if name else "node%d" % nid,
                         act, ntype, 0.0, lay)
            lay.nodes.append(node)
            self._nodes[nid] = node
        self._layers.insert(idx, lay)
        return idx

    def _delete_layer(self, index, style):
        _node_style(style)
        idx = self._layer_index(index)
        if idx == BIAS_LAYER:
            raise ValueError("the bias layer cannot be deleted")
        lay = self._layers[idx]
        for node in list(lay.nodes):
            self._drop_node(node)
        del self._layers[idx]

    def _compact(self, style):
        _int(style, "compaction style")
        used = {lp.node for lp in self._loops}
        hidden = self._layers[1:-1]
        for lay in hidden:
            for node in list(lay.nodes):
                if not node.inputs and not node.outputs and node not in used:
                    self._drop_node(node)
        for lay in hidden:
            if not lay.nodes:
                self._layers.remove(lay)

    def _isolate_input(self, index, style):
        wanted = _link_style(style) & ~C.LS_TELQUEL
        i = _int(index, "input index")
        count = len(self._layers[0].nodes) if self._layers else 0
        if not 0 <= i < count:
            raise IndexError("no input %d (the model has %d inputs)" % (i, count))
        node = self._layers[0].nodes[i]
        for link in list(node.outputs):
            if link._style & wanted == wanted:
                self._unlink(link)

    def _set_output_params(self, name, activ, index):
        act = C.getActivIndex(activ)
        nodes = self._layers[-1].nodes if self._layers else []
        if name:
            _name(name)
        if 0 <= index < len(nodes):
            chosen = [(0, nodes[index])]
        else:
            chosen = list(enumerate(nodes))
        for k, node in chosen:
            node.activation = act
            if name:
                node.name = name + ("_%d" % k if k else "")

    def _reinit(self):
        for node in self._nodes.values():
            node.value = 1.0 if node.layer is self._bias_layer else 0.0
        for link in self._links.values():
            if not link._style & C.LS_FIXE:
                rng = random.Random(self.seed * 1000003 + link._id)
                link._value = rng.uniform(-0.5, 0.5)

    # -- the record path ---------------------------------------------------

    def modifyModel(self, record, code):
        """Apply one edit: ``record`` (or the value standing for it) and its action code."""
        if code == C.ADDNODE:
            return self._add_node(record.layerIndex, record.nodeindex, record.name,
                                  record.activation, record.nodetype, record.value,
                                  record.nodeID, record.netindex)
        if code == C.DELETENODE:
            _net(record.netindex)
            return self._delete_node(record.layerIndex, record.nodeindex, record.stylePos)
        if code == C.MOVENODE:
            _net(record.netindex)
            return self._move_node((record.targetlayer, record.targetindex),
                                   (record.originlayer, record.originindex), record.style)
        if code == C.MERGENODE:
            _net(record.netindex)
            return self._merge_node((record.targetlayer, record.targetindex),
                                    (record.originlayer, record.originindex),
                                    record.inputbool, record.outputbool)
        if code == C.MODIFYNODE:
            return self._modify_node(record)
        if code == C.ADDLINK:
            _net(record.netindex)
            return self._add_link((record.originlayer, record.originindex),
                                  (record.targetlayer, record.targetindex),
                                  record.value, record.style, record.name)
        if code == C.DELETELINK:
            _net(record.netindex)
            return self._delete_link((record.originlayer, record.originindex),
                                     (record.targetlayer, record.targetindex), record.style)
        if code == C.MODIFYLINK:
            return self._modify_link(record)
        if code == C.ADDLOOP:
            return self._loop_from_record("loop", record)
        if code == C.DIFFERENTIALLOOP:
            return self._loop_from_record("differential", record)
        if code == C.ADDLAYER:
            return self._add_layer(record.name, record.index, record.length,
                                   record.activfunc, record.ntype, record.stylePos)
        if code == C.DELETELAYER:
            return self._delete_layer(record.index, record.stylePos)
        if code == C.COMPACTMODEL:
            return self._compact(record)
        raise ValueError("unknown action code %r" % (code,))

    # -- queries -----------------------------------------------------------

    def getNodeInfo(self, layerindex=CURRENT_LAYER, nodeindex=LAST, netindex=-1, nodedata=None):
        """Return a node record (``NodeData`` with ``nodeID`` set).

        A true ``nodedata`` names the node instead of the address: by its
        ``nodeID`` when set, else by its ``layerIndex`` and ``nodeindex``.
        The record's style is ``C.PS_KEEP_LINKS``; edit its name, value,
        activation or style and submit it with ``C.MODIFYNODE``.
        """
        if nodedata:
            nid = getattr(nodedata, "nodeID", 0)
            if nid:
                node = self._node_by_id(nid)
            else:
                node = self._node(nodedata.layerIndex, nodedata.nodeindex)
        else:
            _net(netindex)
            node = self._node(layerindex, nodeindex)
        layer, index = self._address(node)
        return NodeData(name=node.name, isnetname=0, layerindex=layer, nodeindex=index,
                        activation=node.activation, nodeID=node.id,
                        nodetype=node.nodetype, style=C.PS_KEEP_LINKS,
                        nodeposition=index, value=node.value, netindex=0)

    def getSynapseInfo(self, originlayer=None, originindex=None, targetlayer=None,
                       targetindex=None, style=0, SynID=None):
        """Return a link record (``SynapseData`` with ``SynID`` set).

        The link is named by ``SynID`` or by its four endpoint values and a
        style (matched as described in the module).  Edit the record's
        ``value`` or ``sname`` and submit it with ``C.MODIFYLINK``.
        """
        if SynID is not None:
            link = self._link_by_id(SynID)
        else:
            if None in (originlayer, originindex, targetlayer, targetindex):
                raise TypeError("getSynapseInfo() needs SynID or the four endpoint values")
            link = self._get_link((originlayer, originindex),
                                  (targetlayer, targetindex), style)
        (ol, oi), (tl, ti) = link.origin, link.target
        return SynapseData(name=link._name, originlayer=ol, originindex=oi,
                           targetlayer=tl, targetindex=ti, style=link._style,
                           netindex=0, value=link._value, SynID=link._id)

    def layerLength(self, layer):
        """Number of nodes of a layer."""
        return len(self._layer(layer).nodes)

    def deleteLink(self, target, origin, style=0):
        """Remove the link from ``origin`` to ``target`` (both (layer, index))."""
        return self._delete_link(_endpoint(origin, "origin"), _endpoint(target, "target"),
                                 style)

    @property
    def inputCount(self):
        return self.info[C.INPUT_COUNT]

    @property
    def action(self):
        """The last model action; assign ``C.MA_REINIT_MODEL`` to re-initialise."""
        return self._action

    @action.setter
    def action(self, code):
        if code != C.MA_REINIT_MODEL:
            raise ValueError("unknown model action %r" % (code,))
        self._reinit()
        self._action = code

    # -- evaluation --------------------------------------------------------

    def evaluate(self, inputs):
        """Compute the network for the given input values; return the outputs."""
        values = [_real(x, "input value") for x in inputs]
        if not self._layers:
            if values:
                raise ValueError("the model has no inputs")
            return []
        first = self._layers[0].nodes
        if len(values) != len(first):
            raise ValueError("expected %d input values, got %d" % (len(first), len(values)))
        for node, x in zip(first, values):
            node.value = x
        for lay in self._layers[1:]:
            for node in lay.nodes:
                total = 0.0
                for link in node.inputs:
                    source = link._origin
                    total += link._value * (1.0 if source.layer is self._bias_layer
                                            else source.value)
                node.value = _ACTIVATIONS[node.activation](total)
        return [node.value for node in self._layers[-1].nodes]

    def links(self):
        """All links as ((origin), (target), name, style, value), by target then origin."""
        rows = [(link.origin, link.target, link._name, link._style, link._value)
                for link in self._links.values()]
        rows.sort(key=lambda row: (row[1], row[0]))
        return rows

    def layerSizes(self):
        """Node counts of the layers, from the input layer on."""
        return [len(lay.nodes) for lay in self._layers]

    # -- XML ---------------------------------------------------------------

    def toFullXML(self):
        """The whole model as XML text (format in the module documentation)."""
        out = ['<?xml version="1.0" encoding="utf-8"?>',
               '<model name=%s layers="%d" inputs="%d" outputs="%d">' % (
                   quoteattr(str(self.name)), len(self._layers),
                   self.info[C.INPUT_COUNT], self.info[C.OUTPUT_COUNT])]
        layers = [(BIAS_LAYER, self._bias_layer)] + list(enumerate(self._layers))
        for idx, lay in layers:
            out.append('  <layer index="%d" name=%s length="%d">'
                       % (idx, quoteattr(lay.name), len(lay.nodes)))
            for pos, node in enumerate(lay.nodes):
                head = ('    <node index="%d" id="%d" name=%s activation=%s type="%d" '
                        'value="%r"' % (pos, node.id, quoteattr(node.name),
                                        quoteattr(C.ACTIVATION_NAMES[node.activation]),
                                        node.nodetype, node.value))
                if not node.inputs:
                    out.append(head + "/>")
                    continue
                out.append(head + ">")
                for link in sorted(node.inputs, key=lambda lk: lk.origin):
                    ol, oi = link.origin
                    out.append('      <link id="%d" origin="%d,%d" name=%s style="%d" '
                               'value="%r"/>' % (link._id, ol, oi, quoteattr(link._name),
                                                  link._style, link._value))
                out.append("    </node>")
            out.append("  </layer>")
        for loop in self._loops:
            layer, index = self._address(loop.node)
            out.append('  <loop kind="%s" layer="%d" node="%d" id="%d" order="%d" '
                       'nosynapse="%d" existingnode="%d"/>'
                       % (loop.kind, layer, index, loop.node.id, loop.order,
                          loop.nosynapse, loop.existingnode))
        out.append("</model>")
        return "\n".join(out) + "\n"

    @property
    def NMLstring(self):
        """The model as text: the same XML as ``toFullXML()``."""
        return self.toFullXML()


class MainModel:
    """The engine's main model: the same edits as ``modifyModel`` with plain values.

    Node addresses are (layer, index) pairs, target before origin where an
    operation names two nodes.
    """

    def __init__(self, engine):
        self._engine = engine

    def __repr__(self):
        return "<MainModel of %r>" % (self._engine,)

    def deleteNode(self, layerindex=CURRENT_LAYER, nodeindex=LAST, style=0):
        return self._engine._delete_node(layerindex, nodeindex, style)

    def moveNode(self, target, origin, style=0):
        return self._engine._move_node(_endpoint(target, "target"),
                                       _endpoint(origin, "origin"), style)

    def mergeNode(self, target, origin, inputs=1, outputs=1):
        return self._engine._merge_node(_endpoint(target, "target"),
                                        _endpoint(origin, "origin"), inputs, outputs)

    def createLink(self, target, origin, value=0.0, style=0, name=""):
        return self._engine._add_link(_endpoint(origin, "origin"),
                                      _endpoint(target, "target"), value, style, name)

    def getLink(self, origin, target, style=0):
        """The link from ``origin`` to ``target`` having ``style``'s bits, or None."""
        return self._engine._matching_link(_endpoint(origin, "origin"),
                                           _endpoint(target, "target"), style)

    def layerLength(self, layer):
        return self._engine.layerLength(layer)

    def deleteLayer(self, index=CURRENT_LAYER, style=0):
        return self._engine._delete_layer(index, style)

    def isolateInput(self, index, style=C.LS_TELQUEL):
        return self._engine._isolate_input(index, style)

    def setOutputParams(self, name="", activ="", index=-1):
        return self._engine._set_output_params(name, activ, index)

    @property
    def inputCount(self):
        return self._engine.inputCount

    @property
    def inputNames(self):
        return self._engine.inputNames

    @property
    def outputNames(self):
        return self._engine.outputNames
