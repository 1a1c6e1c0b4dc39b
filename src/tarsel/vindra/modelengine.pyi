"""Reference model engine: a small, plain, in-memory neural-network model."""

from collections.abc import Iterable, Iterator, Sequence
from typing import Any, Final, overload

from tarsel.vindra.vindrarecords import NodeData, SynapseData

__all__ = ["ModelEngine", "MainModel"]

BIAS_LAYER: Final = -1
CURRENT_LAYER: Final = -2
LAST: Final = -1
MAX_NODE_ID: Final[int]

_Endpoint = tuple[int, int]

class Link:
    """A link of the model, handed out live by ``MainModel.getLink``."""

    def __init__(self, engine: ModelEngine, lid: int, origin: Any, target: Any, style: int,
                 value: float, name: str) -> None: ...
    @property
    def SynID(self) -> int: ...
    @property
    def style(self) -> int: ...
    @property
    def value(self) -> float: ...
    @value.setter
    def value(self, value: float) -> None: ...
    @property
    def name(self) -> str: ...
    @name.setter
    def name(self, value: str) -> None: ...
    @property
    def sname(self) -> str: ...
    @sname.setter
    def sname(self, value: str) -> None: ...
    @property
    def origin(self) -> _Endpoint:
        """The origin node's address, (layer, index)."""
    @property
    def target(self) -> _Endpoint:
        """The target node's address, (layer, index)."""

class InfoTable:
    """``info[code]`` for counts, ``info[key, code]`` for items."""

    def __init__(self, engine: ModelEngine) -> None: ...
    def __getitem__(self, key: int | tuple[int, int]) -> int: ...

class NodeNameTable:
    """``nodeNames[layer, index]``: read or assign a node's name."""

    def __init__(self, engine: ModelEngine) -> None: ...
    def __getitem__(self, key: _Endpoint) -> str: ...
    def __setitem__(self, key: _Endpoint, name: str) -> None: ...

class NameList(Sequence[str]):
    """Live names of the input layer or of the output layer."""

    def __init__(self, engine: ModelEngine, which: int) -> None: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> str: ...
    @overload
    def __getitem__(self, index: slice) -> Sequence[str]: ...
    def __setitem__(self, index: int, name: str) -> None: ...
    def __iter__(self) -> Iterator[str]: ...

class ModelEngine:
    """A neural-network model with the interface the model workshop drives."""

    name: str
    seed: int
    info: InfoTable
    nodeNames: NodeNameTable
    inputNames: NameList
    outputNames: NameList
    mainModel: MainModel
    def __init__(self, name: str = "model", seed: int = 0) -> None: ...
    def modifyModel(self, record: Any, code: int) -> Any:
        """Apply one edit: ``record`` (or the value standing for it) and its action code."""
    def getNodeInfo(self, layerindex: int = -2, nodeindex: int = -1, netindex: int = -1,
                    nodedata: NodeData | None = None) -> NodeData:
        """Return a node record (``NodeData`` with ``nodeID`` set)."""
    def getSynapseInfo(self, originlayer: int | None = None, originindex: int | None = None,
                       targetlayer: int | None = None, targetindex: int | None = None,
                       style: int = 0, SynID: int | None = None) -> SynapseData:
        """Return a link record (``SynapseData`` with ``SynID`` set)."""
    def layerLength(self, layer: int) -> int:
        """Number of nodes of a layer."""
    def deleteLink(self, target: _Endpoint, origin: _Endpoint, style: int = 0) -> Any:
        """Remove the link from ``origin`` to ``target`` (both (layer, index))."""
    @property
    def inputCount(self) -> int: ...
    @property
    def action(self) -> int:
        """The last model action; assign ``C.MA_REINIT_MODEL`` to re-initialise."""
    @action.setter
    def action(self, code: int) -> None: ...
    def evaluate(self, inputs: Iterable[float]) -> list[float]:
        """Compute the network for the given input values; return the outputs."""
    def links(self) -> list[tuple[_Endpoint, _Endpoint, str, int, float]]:
        """All links as ((origin), (target), name, style, value), by target then origin."""
    def layerSizes(self) -> list[int]:
        """Node counts of the layers, from the input layer on."""
    def toFullXML(self) -> str: ...
    @property
    def NMLstring(self) -> str: ...

class MainModel:
    """The engine's main model: the same edits with plain values."""

    def __init__(self, engine: ModelEngine) -> None: ...
    def deleteNode(self, layerindex: int = -2, nodeindex: int = -1, style: int = 0) -> Any: ...
    def moveNode(self, target: _Endpoint, origin: _Endpoint, style: int = 0) -> Any: ...
    def mergeNode(self, target: _Endpoint, origin: _Endpoint, inputs: int = 1,
                  outputs: int = 1) -> Any: ...
    def createLink(self, target: _Endpoint, origin: _Endpoint, value: float = 0.0,
                   style: int = 0, name: str = "") -> int | None: ...
    def getLink(self, origin: _Endpoint, target: _Endpoint, style: int = 0) -> Link | None: ...
    def layerLength(self, layer: int) -> int: ...
    def deleteLayer(self, index: int = -2, style: int = 0) -> Any: ...
    def isolateInput(self, index: int, style: int = 2) -> Any: ...
    def setOutputParams(self, name: str = "", activ: str | int = "", index: int = -1) -> Any: ...
    @property
    def inputCount(self) -> int: ...
    @property
    def inputNames(self) -> NameList: ...
    @property
    def outputNames(self) -> NameList: ...
