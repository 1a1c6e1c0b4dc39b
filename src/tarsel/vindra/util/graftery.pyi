"""Workshop for neural network"""

import sys
from collections.abc import Iterable, Iterator, Sequence
from typing import Any, Protocol, TypeVar

from typing_extensions import TypeAlias

from tarsel.vindra import vindraconst as _vindraconst
from tarsel.vindra.vindrarecords import (
    LayerData as LayerData,
    LoopData as LoopData,
    NodeData as NodeData,
    SynapseData as SynapseData,
)

#: The constants module, action codes and styles among them.
C = _vindraconst

# The names below, from Endpoint to Engine, exist for type checkers only:
# import them under `if typing.TYPE_CHECKING:`.

#: A node address handed to the main model: (layer, index within the layer).
Endpoint: TypeAlias = tuple[int, int]
#: One normalisation pair: (mean, deviation) of an input or an output.
NormPair: TypeAlias = Sequence[float]

class Info(Protocol):
    """``info[code]`` (a count) and ``info[key, code]`` (an item)."""

    def __getitem__(self, key: int | tuple[int, int], /) -> int: ...

class NodeNames(Protocol):
    """``nodeNames[layer, index]``: a node's name."""

    def __getitem__(self, key: Endpoint, /) -> str: ...

class Names(Protocol):
    """The names of the input or of the output nodes; assigning renames."""

    def __getitem__(self, index: int, /) -> str: ...
    def __setitem__(self, index: int, name: str, /) -> None: ...
    def __iter__(self) -> Iterator[str]: ...

class MainModel(Protocol):
    """What the workshop calls on ``engine.mainModel`` (the delegation path)."""

    def deleteNode(self, layerindex: int, nodeindex: int, style: int, /) -> Any: ...
    def moveNode(self, target: Endpoint, origin: Endpoint, /, style: int = ...) -> Any: ...
    def mergeNode(self, target: Endpoint, origin: Endpoint, /, inputs: int = ...,
                  outputs: int = ...) -> Any: ...
    def createLink(self, target: Endpoint, origin: Endpoint, /, value: float = ...,
                   style: int = ..., name: str = ...) -> Any: ...
    def getLink(self, origin: Endpoint, target: Endpoint, /, style: int = ...) -> Any:
        """The link itself (its ``value`` and ``sname`` take effect when set), or a false value."""
    def layerLength(self, layer: int, /) -> int: ...
    def deleteLayer(self, index: int, style: int, /) -> Any: ...
    def isolateInput(self, index: int, style: int, /) -> Any: ...
    def setOutputParams(self, name: str, activ: str | int, index: int, /) -> Any: ...
    @property
    def inputCount(self) -> object: ...
    @property
    def inputNames(self) -> Names: ...
    @property
    def outputNames(self) -> Names: ...

class Engine(Protocol):
    """What the workshop reads and calls on the engine given to ``graftery``.

    ``inputCount``, ``inputNames`` and ``outputNames`` are read on the engine
    itself on the record path (``newfactory`` false) and on ``mainModel``
    otherwise.  Node and link records handed out by ``getNodeInfo`` and
    ``getSynapseInfo`` are edited in place and submitted back.
    """

    @property
    def mainModel(self) -> MainModel: ...
    def modifyModel(self, record: Any, code: int, /) -> Any: ...
    def getNodeInfo(self, layerindex: int = ..., nodeindex: int = ..., netindex: int = ...,
                    nodedata: Any = ...) -> Any: ...
    def getSynapseInfo(self, originlayer: int = ..., originindex: int = ...,
                       targetlayer: int = ..., targetindex: int = ..., /, *,
                       style: int = ..., SynID: int = ...) -> Any: ...
    @property
    def info(self) -> Info: ...
    @property
    def nodeNames(self) -> NodeNames: ...
    def layerLength(self, layer: int, /) -> int: ...
    def deleteLink(self, target: Endpoint, origin: Endpoint, /, style: int = ...) -> Any: ...
    def toFullXML(self) -> str: ...
    @property
    def NMLstring(self) -> str: ...
    action: int
    @property
    def inputCount(self) -> object: ...
    @property
    def inputNames(self) -> Names: ...
    @property
    def outputNames(self) -> Names: ...

#: Tested for its truth value at every call: true (the default, 4) drives the
#: engine's main model with plain values, false submits edit records.
newfactory: object

class GrafteryError(Exception): ...

_T = TypeVar("_T")

# From 3.12 on, the interpreter counts the class's instance dictionary and
# weak-reference slots in its layout, so the class cannot be combined with
# another base of its own layout (PEP 800); before 3.12 it can.
if sys.version_info >= (3, 12):
    from typing_extensions import disjoint_base as _layout_from_312
else:
    def _layout_from_312(cls: _T) -> _T: ...

@_layout_from_312
class graftery:
    """
    Neural network workshop.

    Usage of the modifyModel method with the different styles.
    """

    driver: Engine
    def __init__(self, target: Engine | None = None) -> None: ...
    def reinitModel(self) -> None: ...
    def setOutputParams(self, name: str = '', activ: str | int = '', index: int = -1) -> Any: ...
    def addLoop(self, layer: int = 0, node: int = 0, order: int = 0, nosynapse: int = 0,
                existingnode: int = 0, loopdata: LoopData | None = None) -> Any:
        """Add a loop to the network."""
    def differentialLoop(self, param: Any) -> Any:
        """Add a differential loop to the network."""
    def addNode(self, layerindex: int = -2, nodeindex: int = -1, name: str = '',
                activation: str | int = '', nodeID: int = 0, nodetype: int = 1,
                style: int = 0, nodeposition: int = 0, value: float = 0.0, netindex: int = -1,
                nodedata: NodeData | None = None) -> Any:
        """Add a node to the network."""
    def deleteNode(self, layerindex: int = -2, nodeindex: int = -1, style: int = 0,
                   netindex: int = -1, nodedata: NodeData | None = None) -> Any:
        """delete a node from the network."""
    def moveNode(self, originlayer: int = -2, originindex: int = -1, targetlayer: int = -2,
                 targetindex: int = -1, style: int = 0, netindex: int = -1,
                 synapsedata: SynapseData | None = None) -> Any:
        """Move a node inside the network."""
    def mergeNode(self, originlayer: int = -2, originindex: int = -1, targetlayer: int = -2,
                  targetindex: int = -1, inputbool: int = 1, outputbool: int = 1,
                  netindex: int = -1, synapsedata: SynapseData | None = None) -> Any:
        """Merge two nodes in the network."""
    def setNodeValue(self, layer: int = 0, index: int = 0, netindex: int = 0,
                     value: float = 0.0) -> None: ...
    def addInput(self, index: int = -1, name: str = '', activation: str | int = '',
                 connect: bool = False) -> Any:
        """Add a new input to the model."""
    def isolateInput(self, index: int) -> Any:
        """Destruction des liens issus d'une entrée indexée."""
    def modelXML(self) -> str: ...
    def addLink(self, originlayer: int = -2, originindex: int = -1, targetlayer: int = -2,
                targetindex: int = -1, name: str = '', style: int = 0, netindex: int = 0,
                value: float = 0.0, synapsedata: SynapseData | None = None) -> Any:
        """Add a link between two nodes of the network."""
    def connectLayer(self, targetlayer: int, originlayer: int = -2, withBias: int = 0,
                     named: int = 0, fixed1: bool = False) -> None:
        """Connect a node to a layer or a layer to a node in the network."""
    def deleteLink(self, originlayer: int = -2, originindex: int = -1, targetlayer: int = -2,
                   targetindex: int = -1, style: int = 0, netindex: int = 0,
                   synapsedata: SynapseData | None = None) -> Any:
        """Delete a link from the network."""
    deleteSynapse = deleteLink
    def modifyLink(self, name: str = '', originlayer: int = -2, originindex: int = -1,
                   targetlayer: int = -2, targetindex: int = -1, style: int = 0,
                   netindex: int = 0, value: float = 0.0,
                   synapsedata: SynapseData | None = None) -> Any:
        """Modify a link in the network."""
    def addLayers(self, layerAdd: LayerData | Iterable[LayerData | None] | None) -> None: ...
    def addLayer(self, name: str = '', index: int = 0, length: int = 0,
                 activfunc: str | int = 'TANH', ntype: int = 1,
                 value: float | None = None, style: int = 0,
                 layerdata: LayerData | None = None) -> Any:
        """Add a layer in the network."""
    def deleteLayer(self, index: int = -2, style: int = 0,
                    layerdata: LayerData | None = None) -> Any:
        """Delete a layer from the network."""
    def compactModel(self, style: int = 0) -> Any:
        """Delete all unused nodes and empty layers."""
    def nodeSynapseList(self, layerindex: int = -1, nodeindex: int = -1,
                        nodedata: NodeData | None = None) -> list[Any]:
        """return a list of TSynapseData structure describing the child links
        of issued from the indexed node."""
    def normalizeOutputs(self, normalizer: Iterable[NormPair] | NormPair | None,
                         index: int = -1, addlayer: bool = False) -> None: ...
    def normalizeInputs(self, normalizer: Iterable[NormPair] | NormPair | None,
                        index: int = -1, addlayer: bool = False) -> None: ...
    addSynapse = addLink
    modifySynapse = modifyLink
