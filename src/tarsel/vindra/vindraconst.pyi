"""Constants shared by the model workshop and the model engines."""

from typing import Final

# -- action codes for modifyModel(record, code)
ADDNODE: Final = 1
DELETENODE: Final = 2
MOVENODE: Final = 3
MERGENODE: Final = 4
MODIFYNODE: Final = 5
ADDLINK: Final = 6
DELETELINK: Final = 7
MODIFYLINK: Final = 8
ADDLOOP: Final = 9
DIFFERENTIALLOOP: Final = 10
ADDLAYER: Final = 11
DELETELAYER: Final = 12
COMPACTMODEL: Final = 13
ACTION_NAMES: Final[dict[int, str]]

# -- model actions (engine.action = ...)
MA_REINIT_MODEL: Final = 101

# -- link styles: bit flags
LS_NONE: Final = 0
LS_FIXE: Final = 1
LS_TELQUEL: Final = 2
LS_ALL: Final = 3

# -- node edit styles
PS_NONE: Final = 0
PS_KEEP_LINKS: Final = 1

# -- info table keys
LAYER_COUNT: Final = 201
INPUT_COUNT: Final = 202
OUTPUT_COUNT: Final = 203
II_P_LAYER_LENGTH: Final = 301
II_P_SYN_CHILDREN: Final = 302
II_P_SYN_CHILD_NUM: Final = 303
CHILD_KEY_STRIDE: Final = 65536

# -- activation functions
ACTIVATION_NAMES: Final[tuple[str, ...]]
ACT_NONE: Final = 0
ACT_LINEAR: Final = 1
ACT_TANH: Final = 2
ACT_SIGMOID: Final = 3
ACT_RELU: Final = 4
ACT_GAUSS: Final = 5
ACT_EXP: Final = 6

def getActivIndex(activ: str | int) -> int:
    """Return the index of an activation function given by name or index."""
