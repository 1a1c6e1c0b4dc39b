"""Edit records handed to a model engine's ``modifyModel``.

* ``NodeData``: one node (add, delete, modify).  Engines also hand out node
  records of this type (with ``nodeID`` set) from ``getNodeInfo``.
* ``SynapseData``: one link, or an origin and a target node for a move or a
  merge.  Engines hand out link records of this type (with ``SynID`` set)
  from ``getSynapseInfo``.
* ``LayerData``: one layer (add, delete).
* ``LoopData``: one loop.

Each record has one field per value.  Some fields answer to two names:
``NodeData.layerIndex``/``layerindex``, ``NodeData.stylePos``/``style``,
``LayerData.stylePos``/``style`` and ``SynapseData.name``/``sname``; setting
either name sets the one field.  Records are always true in a truth test.
"""

__all__ = ["NodeData", "SynapseData", "LayerData", "LoopData"]


class _Record:
    """Plain record: fields listed in ``_fields`` with their defaults."""

    __slots__ = ()
    _fields = ()      # ((field, default), ...) in constructor order
    _aliases = {}     # keyword/attribute alias -> field

    def __init__(self, *args, **kwargs):
        names = [f for f, _ in self._fields]
        if len(args) > len(names):
            raise TypeError("%s() takes at most %d positional arguments (%d given)"
                            % (type(self).__name__, len(names), len(args)))
        values = dict(self._fields)
        given = set()
        for field, value in zip(names, args):
            values[field] = value
            given.add(field)
        for key, value in kwargs.items():
            field = self._aliases.get(key, key)
            if field not in values:
                raise TypeError("%s() got an unexpected keyword argument %r"
                                % (type(self).__name__, key))
            if field in given:
                raise TypeError("%s() got multiple values for %r"
                                % (type(self).__name__, field))
            values[field] = value
            given.add(field)
        for field in names:
            object.__setattr__(self, field, values[field])

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__, ", ".join(
            "%s=%r" % (f, getattr(self, f)) for f, _ in self._fields))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return all(getattr(self, f) == getattr(other, f) for f, _ in self._fields)

    __hash__ = None


def _alias(field, doc):
    return property(lambda self: getattr(self, field),
                    lambda self, value: setattr(self, field, value),
                    doc=doc)


class NodeData(_Record):
    """A node: its address, name, activation, type, edit style and value.

    Constructor: ``NodeData(name, isnetname, layerindex, nodeindex,
    activation, nodeID, nodetype, style, nodeposition, value, netindex)``,
    by position or keyword.  ``nodeID`` 0 means "not set" (the engine picks
    one on an add, and finds the node by its address on an edit).
    """

    __slots__ = ("name", "isnetname", "layerIndex", "nodeindex", "activation",
                 "nodeID", "nodetype", "stylePos", "nodeposition", "value",
                 "netindex")
    _fields = (("name", ""), ("isnetname", 0), ("layerIndex", -2),
               ("nodeindex", -1), ("activation", ""), ("nodeID", 0),
               ("nodetype", 1), ("stylePos", 0), ("nodeposition", 0),
               ("value", 0.0), ("netindex", -1))
    _aliases = {"layerindex": "layerIndex", "style": "stylePos"}

    layerindex = _alias("layerIndex", "Same field as layerIndex.")
    style = _alias("stylePos", "Same field as stylePos.")


class SynapseData(_Record):
    """A link from an origin node to a target node, or a node pair.

    Constructor keywords: ``name`` (or ``sname``), ``originlayer``,
    ``originindex``, ``targetlayer``, ``targetindex``, ``inputbool``,
    ``outputbool``, ``style``, ``netindex``, ``value``, ``SynID`` (0 means
    "not set": the link is then found by its endpoints).
    """

    __slots__ = ("name", "originlayer", "originindex", "targetlayer",
                 "targetindex", "inputbool", "outputbool", "style",
                 "netindex", "value", "SynID")
    _fields = (("name", ""), ("originlayer", -2), ("originindex", -1),
               ("targetlayer", -2), ("targetindex", -1), ("inputbool", 1),
               ("outputbool", 1), ("style", 0), ("netindex", 0),
               ("value", 0.0), ("SynID", 0))
    _aliases = {"sname": "name"}

    sname = _alias("name", "Same field as name.")


class LayerData(_Record):
    """A layer: name, index, node count, node activation and type, edit style.

    Constructor keywords: ``name``, ``index``, ``length``, ``activfunc``,
    ``ntype``, ``style`` (also readable as ``stylePos``).  The index -2 asks
    the engine for its current layer (for an add: a new last hidden layer).
    """

    __slots__ = ("name", "index", "length", "activfunc", "ntype", "stylePos")
    _fields = (("name", ""), ("index", -2), ("length", 0), ("activfunc", "TANH"),
               ("ntype", 1), ("stylePos", 0))
    _aliases = {"style": "stylePos"}

    style = _alias("stylePos", "Same field as stylePos.")


class LoopData(_Record):
    """A loop on one node: ``LoopData(layer, node, order, nosynapse, existingnode)``."""

    __slots__ = ("layer", "node", "order", "nosynapse", "existingnode")
    _fields = (("layer", 0), ("node", 0), ("order", 0), ("nosynapse", 0),
               ("existingnode", 0))
