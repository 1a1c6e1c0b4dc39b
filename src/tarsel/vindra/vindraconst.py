"""Constants shared by the model workshop and the model engines.

Groups:

* action codes, the second argument of an engine's ``modifyModel``;
* ``MA_*`` model actions, assigned to an engine's ``action``;
* ``LS_*`` link styles, bit flags that may be added together
  (``LS_FIXE + LS_TELQUEL`` is a valid style);
* ``PS_*`` node edit styles;
* keys of an engine's ``info`` table: counts (``info[code]``) and item
  codes (``info[key, code]``);
* activation functions, by name and by index (``getActivIndex``).
"""

# -- action codes for modifyModel(record, code) -----------------------------
ADDNODE = 1
DELETENODE = 2
MOVENODE = 3
MERGENODE = 4
MODIFYNODE = 5
ADDLINK = 6
DELETELINK = 7
MODIFYLINK = 8
ADDLOOP = 9
DIFFERENTIALLOOP = 10
ADDLAYER = 11
DELETELAYER = 12
COMPACTMODEL = 13

ACTION_NAMES = {
    ADDNODE: "ADDNODE",
    DELETENODE: "DELETENODE",
    MOVENODE: "MOVENODE",
    MERGENODE: "MERGENODE",
    MODIFYNODE: "MODIFYNODE",
    ADDLINK: "ADDLINK",
    DELETELINK: "DELETELINK",
    MODIFYLINK: "MODIFYLINK",
    ADDLOOP: "ADDLOOP",
    DIFFERENTIALLOOP: "DIFFERENTIALLOOP",
    ADDLAYER: "ADDLAYER",
    DELETELAYER: "DELETELAYER",
    COMPACTMODEL: "COMPACTMODEL",
}

# -- model actions (engine.action = ...) -------------------------------------
MA_REINIT_MODEL = 101

# -- link styles: bit flags ---------------------------------------------------
LS_NONE = 0
LS_FIXE = 1       # fixed link: its weight survives a re-initialisation
LS_TELQUEL = 2    # "as is": adding an existing link or deleting a missing one does nothing
LS_ALL = LS_FIXE | LS_TELQUEL

# -- node edit styles ---------------------------------------------------------
PS_NONE = 0
PS_KEEP_LINKS = 1  # a node edit keeps the node's links

# -- info table keys ----------------------------------------------------------
# counts: info[code]
LAYER_COUNT = 201
INPUT_COUNT = 202
OUTPUT_COUNT = 203
# item codes: info[key, code]
II_P_LAYER_LENGTH = 301   # key: layer index -> number of nodes
II_P_SYN_CHILDREN = 302   # key: node id -> number of links leaving the node
II_P_SYN_CHILD_NUM = 303  # key: node id + 65536 * i -> id of the node's i-th child link

CHILD_KEY_STRIDE = 65536

# -- activation functions -----------------------------------------------------
# '' and 'LINEAR' are both the identity; they are kept apart so that a model
# shows what was asked for.
ACTIVATION_NAMES = ("", "LINEAR", "TANH", "SIGMOID", "RELU", "GAUSS", "EXP")
ACT_NONE, ACT_LINEAR, ACT_TANH, ACT_SIGMOID, ACT_RELU, ACT_GAUSS, ACT_EXP = range(
    len(ACTIVATION_NAMES))


def getActivIndex(activ):
    """Return the index of an activation function.

    ``activ`` is a name (case does not matter, surrounding blanks are
    ignored; '' is the identity) or an index already.  Anything else raises
    ``ValueError`` (``TypeError`` for an object that is neither).
    """
    if isinstance(activ, bool):
        raise TypeError("activation must be a name or an index, not bool")
    if isinstance(activ, int):
        if 0 <= activ < len(ACTIVATION_NAMES):
            return activ
        raise ValueError("unknown activation index %d (valid: 0 to %d)"
                         % (activ, len(ACTIVATION_NAMES) - 1))
    if isinstance(activ, str):
        key = activ.strip().upper()
        try:
            return ACTIVATION_NAMES.index(key)
        except ValueError:
            raise ValueError("unknown activation %r (known: %s)"
                             % (activ, ", ".join(repr(n) for n in ACTIVATION_NAMES))) from None
    raise TypeError("activation must be a name or an index, not %s"
                    % type(activ).__name__)
