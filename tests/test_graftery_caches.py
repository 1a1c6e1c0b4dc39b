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


class Recorder(Engine):
    """Records the workshop's own operations as the engine sees them."""

    def __init__(self, name='e'):
        super().__init__(name)
        self.info = {}


def counts():
    report = pytest.importorskip('tarsel.vindra.util._grafterycaches')
    return report.counts()


def constants_as_namespace():
    """The constants module's names, held by a plain object instead."""
    return types.SimpleNamespace(**{k: v for k, v in vars(graftery.C).items()
                                    if not k.startswith('__')})


def test_every_listed_cache_hits(monkeypatch):
    # The names each cache answers for: module names (`newfactory`, the
    # records), constants of a plain module and of a plain object, the
    # class of that object, what the workshop class holds, and `driver` in
    # an instance dict.
    w = graftery.graftery(Recorder())
    w.addInput()
    before = counts()
    for consts in (graftery.C, constants_as_namespace()):
        monkeypatch.setattr(graftery, 'C', consts)
        w.addInput()
        for _ in range(3):
            w.addInput()
            w.addLoop()
            w.compactModel()
    after = counts()
    assert set(after) == set(before)
    for cache, (hits, misses) in after.items():
        assert hits > before[cache][0], cache
        assert misses >= before[cache][1], cache


def through_add_node(w):
    """addInput calls `self.addNode`: what it reaches shows in the result."""
    return w.addInput()


class Via:
    def __init__(self, label):
        self.label = label

    def __call__(self, *args, **kwargs):
        return self.label


def test_every_change_shows_at_once():
    engine = Recorder('engine')
    cls = type('Sub', (graftery.graftery,), {})
    w = cls(engine)
    for _ in range(3):
        assert through_add_node(w) == 'engine'
    # an instance attribute hides the class's method, and goes again
    w.addNode = Via('instance')
    assert through_add_node(w) == 'instance'
    del w.addNode
    assert through_add_node(w) == 'engine'
    # a class attribute of the subclass, then of the base class
    cls.addNode = lambda self, *a, **k: 'subclass'
    assert through_add_node(w) == 'subclass'
    del cls.addNode
    assert through_add_node(w) == 'engine'
    graftery.graftery.addNode, saved = (lambda self, *a, **k: 'base'), graftery.graftery.addNode
    try:
        assert through_add_node(w) == 'base'
    finally:
        graftery.graftery.addNode = saved
    assert through_add_node(w) == 'engine'
    # another driver on the instance
    w.driver = Recorder('other')
    assert through_add_node(w) == 'other'
    # a module global: the record type, then the setting
    saved_nodedata = graftery.NodeData
    graftery.NodeData = lambda **k: 'record'
    try:
        w.addInput()
        assert w.driver.calls[-1][0] == 'record'
    finally:
        graftery.NodeData = saved_nodedata
    w.addInput()
    assert w.driver.calls[-1][0] != 'record'
    graftery.newfactory = 0
    try:
        w.deleteLayer()
        assert isinstance(w.driver.calls[-1][0], graftery.LayerData)
    finally:
        graftery.newfactory = 4
    # a constant of the constants module, and of another `C`
    consts, code = graftery.C, graftery.C.ADDNODE
    try:
        consts.ADDNODE = 'changed'
        w.addInput()
        assert w.driver.calls[-1][1] == 'changed'
        del consts.ADDNODE
        with pytest.raises(AttributeError):
            w.addInput()
    finally:
        consts.ADDNODE = code
    w.addInput()
    assert w.driver.calls[-1][1] == code


class Namespace(types.SimpleNamespace):
    """Constants in an instance dict at a fixed offset, on a class that can change."""


class Plain:
    """Constants in the instance dict of a plain class instance."""


@pytest.mark.parametrize('Holder', [Namespace, Plain])
def test_constants_of_a_plain_object_change_at_once(monkeypatch, Holder):
    engine = Recorder()
    w = graftery.graftery(engine)
    holder = Holder()
    vars(holder).update(vars(constants_as_namespace()))
    monkeypatch.setattr(graftery, 'C', holder)
    code = holder.COMPACTMODEL

    def sent():
        w.compactModel()
        return engine.calls[-1][1]

    before = counts().get('constant holders')
    for _ in range(3):
        assert sent() == code
    if before is not None and Holder is Namespace:   # this holder is the cached kind
        assert counts()['constant holders'][0] > before[0]
    holder.COMPACTMODEL = 'changed'                  # the instance dict
    assert sent() == 'changed'
    Holder.COMPACTMODEL = property(lambda self: 'descriptor')   # its class wins
    try:
        assert sent() == 'descriptor'
    finally:
        del Holder.COMPACTMODEL
    assert sent() == 'changed'
    del holder.COMPACTMODEL
    Holder.COMPACTMODEL = 'class attribute'          # found on the class after the dict
    try:
        assert sent() == 'class attribute'
    finally:
        del Holder.COMPACTMODEL
    with pytest.raises(AttributeError):
        sent()
    if Holder is Plain:
        holder.__dict__ = {'COMPACTMODEL': 'new dict'}   # another dict altogether
    else:
        vars(holder)['COMPACTMODEL'] = 'new dict'        # its own dict cannot be replaced
    assert sent() == 'new dict'
    other = types.SimpleNamespace(COMPACTMODEL='other object')
    monkeypatch.setattr(graftery, 'C', other)
    assert sent() == 'other object'


def test_driver_in_the_instance_dict_changes_at_once():
    first, second = Recorder('first'), Recorder('second')
    w, v = graftery.graftery(first), graftery.graftery(second)
    for _ in range(3):
        assert w.compactModel() == 'first' and v.compactModel() == 'second'
    w.__dict__['driver'] = second                      # a write to the dict itself
    assert w.compactModel() == 'second'
    vars(w).update(driver=first)
    assert w.compactModel() == 'first'
    w.__dict__ = {'driver': second}                    # another dict
    assert w.compactModel() == 'second'
    engines = [Recorder(str(i)) for i in range(20)]
    for workshop in (w, type('Sub', (graftery.graftery,), {})(first)):
        for engine in engines:            # a store the interpreter specialises
            workshop.driver = engine
            assert workshop.compactModel() == engine.name
    del w.driver
    with pytest.raises(AttributeError):
        w.compactModel()
