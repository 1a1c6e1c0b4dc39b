"""The workshop remembers what it found in a namespace or on a class only
while that namespace or class is unchanged: every change made between two
calls shows in the second one."""
import types

import pytest

graftery = pytest.importorskip("tarsel.vindra.util.graftery")


class Engine:
    def __init__(self, name):
        self.name = name
        self.calls = []

    def modifyModel(self, record, code):
        self.calls.append((record, code))
        return self.name


def test_driver_found_on_the_class_after_earlier_calls():
    first, second = Engine("first"), Engine("second")
    cls = type("Sub", (graftery.graftery,), {})
    w, plain = cls(first), graftery.graftery(first)
    assert w.compactModel() == "first" and plain.compactModel() == "first"
    cls.driver = property(lambda self: second)      # a data descriptor wins
    assert w.compactModel() == "second"
    del cls.driver
    assert w.compactModel() == "first"
    graftery.graftery.driver = property(lambda self: second)   # on a base class
    try:
        assert w.compactModel() == "second"
        assert plain.compactModel() == "second"
    finally:
        del graftery.graftery.driver
    assert w.compactModel() == "first" and plain.compactModel() == "first"


def test_constants_and_settings_changed_between_calls():
    engine = Engine("e")
    w = graftery.graftery(engine)
    consts = graftery.C
    saved = consts.COMPACTMODEL
    try:
        w.compactModel()
        consts.COMPACTMODEL = "changed"
        w.compactModel()
        graftery.C = types.SimpleNamespace(COMPACTMODEL="other module")
        w.compactModel()
    finally:
        graftery.C = consts
        consts.COMPACTMODEL = saved
    w.compactModel()
    assert [code for _, code in engine.calls] == [saved, "changed", "other module", saved]
