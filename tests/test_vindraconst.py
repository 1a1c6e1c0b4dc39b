import pytest

from tarsel.vindra import vindraconst as C

# Pure Python: in CI, run on the oldest and the newest interpreter (conftest.py).
pytestmark = pytest.mark.build_independent

ACTION_CODES = ("ADDNODE", "DELETENODE", "MOVENODE", "MERGENODE", "MODIFYNODE",
                "ADDLINK", "DELETELINK", "MODIFYLINK", "ADDLOOP", "DIFFERENTIALLOOP",
                "ADDLAYER", "DELETELAYER", "COMPACTMODEL")
INFO_KEYS = ("LAYER_COUNT", "INPUT_COUNT", "OUTPUT_COUNT",
             "II_P_LAYER_LENGTH", "II_P_SYN_CHILDREN", "II_P_SYN_CHILD_NUM")


def test_codes_are_distinct_integers():
    codes = [getattr(C, n) for n in ACTION_CODES]
    assert all(type(c) is int for c in codes)
    assert len(set(codes)) == len(codes)
    assert C.MA_REINIT_MODEL not in codes
    keys = [getattr(C, n) for n in INFO_KEYS]
    assert len(set(keys)) == len(keys)
    assert set(C.ACTION_NAMES) == set(codes)


def test_link_styles_are_bit_flags_that_add_up():
    assert C.LS_FIXE & C.LS_TELQUEL == 0
    assert C.LS_FIXE + C.LS_TELQUEL == C.LS_FIXE | C.LS_TELQUEL == C.LS_ALL
    for style in (C.LS_FIXE, C.LS_TELQUEL):
        assert style and style & (style - 1) == 0   # one bit each
    assert C.PS_KEEP_LINKS


@pytest.mark.parametrize("activ, index", [
    ("", C.ACT_NONE), ("LINEAR", C.ACT_LINEAR), ("TANH", C.ACT_TANH),
    ("SIGMOID", C.ACT_SIGMOID), ("RELU", C.ACT_RELU), ("GAUSS", C.ACT_GAUSS),
    ("EXP", C.ACT_EXP), ("tanh", C.ACT_TANH), (" Sigmoid ", C.ACT_SIGMOID),
    (C.ACT_TANH, C.ACT_TANH), (0, C.ACT_NONE),
])
def test_getActivIndex(activ, index):
    assert C.getActivIndex(activ) == index


def test_identity_activations_are_kept_apart():
    assert C.getActivIndex("") != C.getActivIndex("LINEAR")


@pytest.mark.parametrize("activ, exc, text", [
    ("SOFTMAXX", ValueError, "'SOFTMAXX'"),
    (len(C.ACTIVATION_NAMES), ValueError, "index"),
    (-1, ValueError, "-1"),
    (None, TypeError, "NoneType"),
    (True, TypeError, "bool"),
    (1.0, TypeError, "float"),
])
def test_getActivIndex_rejects(activ, exc, text):
    with pytest.raises(exc, match=text.replace("(", r"\(")):
        C.getActivIndex(activ)
