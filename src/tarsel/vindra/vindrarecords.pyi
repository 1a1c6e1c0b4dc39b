"""Edit records handed to a model engine's ``modifyModel``."""

from typing import Any, ClassVar

__all__ = ["NodeData", "SynapseData", "LayerData", "LoopData"]

class _Record:
    _fields: ClassVar[tuple[tuple[str, Any], ...]]
    _aliases: ClassVar[dict[str, str]]
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

class NodeData(_Record):
    """A node: its address, name, activation, type, edit style and value."""

    name: str
    isnetname: int
    layerIndex: int
    nodeindex: int
    activation: str | int
    nodeID: int
    nodetype: int
    stylePos: int
    nodeposition: int
    value: float
    netindex: int
    layerindex: int
    style: int
    def __init__(self, name: str = '', isnetname: int = 0, layerindex: int = -2,
                 nodeindex: int = -1, activation: str | int = '', nodeID: int = 0,
                 nodetype: int = 1, style: int = 0, nodeposition: int = 0,
                 value: float = 0.0, netindex: int = -1) -> None: ...

class SynapseData(_Record):
    """A link from an origin node to a target node, or a node pair."""

    name: str
    originlayer: int
    originindex: int
    targetlayer: int
    targetindex: int
    inputbool: int
    outputbool: int
    style: int
    netindex: int
    value: float
    SynID: int
    sname: str
    def __init__(self, name: str = '', originlayer: int = -2, originindex: int = -1,
                 targetlayer: int = -2, targetindex: int = -1, inputbool: int = 1,
                 outputbool: int = 1, style: int = 0, netindex: int = 0, value: float = 0.0,
                 SynID: int = 0) -> None: ...

class LayerData(_Record):
    """A layer: name, index, node count, node activation and type, edit style."""

    name: str
    index: int
    length: int
    activfunc: str | int
    ntype: int
    stylePos: int
    style: int
    def __init__(self, name: str = '', index: int = -2, length: int = 0,
                 activfunc: str | int = 'TANH', ntype: int = 1, style: int = 0) -> None: ...

class LoopData(_Record):
    """A loop on one node: ``LoopData(layer, node, order, nosynapse, existingnode)``."""

    layer: int
    node: int
    order: int
    nosynapse: int
    existingnode: int
    def __init__(self, layer: int = 0, node: int = 0, order: int = 0, nosynapse: int = 0,
                 existingnode: int = 0) -> None: ...
