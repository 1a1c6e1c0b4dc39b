"""Recording stand-ins for the model engine, the constants and the records.

Every attribute read and write, item read and write, iteration, truth test,
call and constant addition made on these objects is appended to one Log as a
line of text, e.g.::

    get driver.mainModel
    get C.ADDNODE
    call driver.modifyModel(NodeData#1, C.ADDNODE)
    getitem driver.info[(7, C.II_P_SYN_CHILDREN)]
    set node.style = C.PS_KEEP_LINKS

Results are scripted through ``Log.script``, a dict keyed by path:

    'driver.NMLstring'           value of an attribute read
    'driver.getNodeInfo()'       function(*args, **kwargs) giving a call's result
    'driver.info[]'              dict or function(key) giving an item read
    'driver.inputNames iter'     list yielded by iteration
    'rec bool'                   truth value of a truth test
    'node.value='                Raise(...) to make an attribute write fail
    'x.names[]='                 Raise(...) to make an item write fail

A value ``Raise(exc)`` anywhere makes that access raise ``exc``.  Unscripted
attribute reads give child recorders, unscripted calls give fresh results
labelled ``<name>#<n>``.  ``Log.fail_at = k`` makes the k-th event (counted
from 0) raise ``Log.fail_exc`` instead of happening.
"""

import sys

CONSTANT_NAMES = (
    'ADDNODE', 'DELETENODE', 'MOVENODE', 'MERGENODE', 'MODIFYNODE',
    'ADDLINK', 'DELETELINK', 'MODIFYLINK', 'ADDLOOP', 'DIFFERENTIALLOOP',
    'ADDLAYER', 'DELETELAYER', 'COMPACTMODEL', 'MA_REINIT_MODEL',
    'LS_FIXE', 'LS_TELQUEL', 'PS_KEEP_LINKS', 'LAYER_COUNT', 'INPUT_COUNT',
    'OUTPUT_COUNT', 'II_P_LAYER_LENGTH', 'II_P_SYN_CHILDREN',
    'II_P_SYN_CHILD_NUM',
)
RECORD_NAMES = ('LoopData', 'SynapseData', 'NodeData', 'LayerData')


class Raise:
    def __init__(self, exc):
        self.exc = exc


def ret(value):
    """Script helper: a call that returns ``value``."""
    return lambda *args, **kwargs: value


def show(value):
    text = repr(value)
    if ' at 0x' in text:          # no addresses in the log: they differ between runs
        return '<%s>' % type(value).__name__
    return text


def show_call(path, args, kwargs):
    parts = [show(a) for a in args]
    parts += ['%s=%s' % (k, show(v)) for k, v in kwargs.items()]
    return 'call %s(%s)' % (path, ', '.join(parts))


class Log:
    def __init__(self):
        self.events = []
        self.script = {}
        self.fail_at = None
        self.fail_exc = None
        self.results = 0
        self.records = {}

    def add(self, text):
        if self.fail_at is not None and len(self.events) == self.fail_at:
            self.events.append(text + ' !')
            raise self.fail_exc
        self.events.append(text)

    def lookup(self, key, default):
        value = self.script.get(key, default)
        if isinstance(value, Raise):
            raise value.exc
        return value

    def result(self, path):
        self.results += 1
        return Rec(self, '%s#%d' % (path.rsplit('.', 1)[-1], self.results))

    def rec(self, label, strict=False, **attrs):
        """A recorder whose attributes are scripted by keyword."""
        for name, value in attrs.items():
            self.script['%s.%s' % (label, name)] = value
        return Rec(self, label, strict)

    def clear(self):
        """Empties the log and restarts the result and record numbering."""
        self.events.clear()
        self.results = 0
        self.records.clear()


_missing = object()


class Rec:
    """Records everything done to it; see the module docstring."""

    def __init__(self, log, path, strict=False):
        d = object.__getattribute__(self, '__dict__')
        d['_log'] = log
        d['_path'] = path
        d['_strict'] = strict
        d['_children'] = {}

    def __getattribute__(self, name):
        d = object.__getattribute__(self, '__dict__')
        if name.startswith('__') and name.endswith('__'):
            return object.__getattribute__(self, name)
        log, path = d['_log'], d['_path']
        key = '%s.%s' % (path, name)
        log.add('get ' + key)
        value = log.lookup(key, _missing)
        if value is not _missing:
            return value
        if d['_strict']:
            raise AttributeError(name)
        child = d['_children'].get(name)
        if child is None:
            child = d['_children'][name] = Rec(log, key)
        return child

    def __setattr__(self, name, value):
        d = object.__getattribute__(self, '__dict__')
        key = '%s.%s' % (d['_path'], name)
        d['_log'].add('set %s = %s' % (key, show(value)))
        d['_log'].lookup(key + '=', None)
        d['_children'].pop(name, None)
        d['_log'].script[key] = value

    def __delattr__(self, name):
        raise AssertionError('attribute deleted: ' + name)

    def __call__(self, *args, **kwargs):
        d = object.__getattribute__(self, '__dict__')
        log, path = d['_log'], d['_path']
        log.add(show_call(path, args, kwargs))
        fn = log.lookup(path + '()', None)
        if fn is None:
            return log.result(path)
        return fn(*args, **kwargs)

    def __getitem__(self, key):
        d = object.__getattribute__(self, '__dict__')
        log, path = d['_log'], d['_path']
        log.add('getitem %s[%s]' % (path, show(key)))
        table = log.lookup(path + '[]', None)
        if table is None:
            return Rec(log, '%s[%s]' % (path, show(key)))
        if callable(table):
            return table(key)
        value = table[key]
        if isinstance(value, Raise):
            raise value.exc
        return value

    def __setitem__(self, key, value):
        d = object.__getattribute__(self, '__dict__')
        log, path = d['_log'], d['_path']
        log.add('setitem %s[%s] = %s' % (path, show(key), show(value)))
        log.lookup(path + '[]=', None)

    def __iter__(self):
        d = object.__getattribute__(self, '__dict__')
        log, path = d['_log'], d['_path']
        log.add('iter ' + path)
        return iter(log.lookup(path + ' iter', []))

    def __bool__(self):
        d = object.__getattribute__(self, '__dict__')
        log, path = d['_log'], d['_path']
        log.add('bool ' + path)
        return bool(log.lookup(path + ' bool', True))

    def __repr__(self):
        return object.__getattribute__(self, '__dict__')['_path']

    def __hash__(self):
        return id(self)

    def __eq__(self, other):
        return self is other


class Const:
    """A constant of the recording constants module; ``+`` is logged."""

    def __init__(self, log, label):
        self.log = log
        self.label = label

    def __add__(self, other):
        self.log.add('add %s + %s' % (show(self), show(other)))
        return Const(self.log, '%s+%s' % (self.label, getattr(other, 'label', other)))

    def __repr__(self):
        return self.label

    def __hash__(self):
        return hash(self.label)

    def __eq__(self, other):
        if isinstance(other, Const):
            return self.label == other.label
        return self.label == other


class Flag:
    """A module setting whose truth tests are logged."""

    def __init__(self, log, value):
        self.log = log
        self.value = value

    def __bool__(self):
        self.log.add('bool newfactory')
        if isinstance(self.value, Raise):
            raise self.value.exc
        return bool(self.value)

    def __repr__(self):
        return 'newfactory'


class RecordType:
    """Stand-in for a record class: builds logged, labelled records."""

    def __init__(self, log, name):
        self.log = log
        self.name = name

    def __call__(self, *args, **kwargs):
        self.log.add(show_call(self.name, args, kwargs))
        fn = self.log.lookup(self.name + '()', None)
        if fn is not None:
            return fn(*args, **kwargs)
        n = self.log.records[self.name] = self.log.records.get(self.name, 0) + 1
        return Rec(self.log, '%s#%d' % (self.name, n), strict=True)

    def __instancecheck__(self, obj):
        self.log.add('isinstance %s, %s' % (show(obj), self.name))
        label = repr(obj) if isinstance(obj, Rec) else ''
        return bool(self.log.lookup('isinstance ' + label, label.startswith(self.name)))

    def __repr__(self):
        return self.name


def constants(log):
    """A recording constants module: every constant is a logged ``Const``."""
    C = Rec(log, 'C')
    for name in CONSTANT_NAMES:
        log.script['C.' + name] = Const(log, 'C.' + name)
    return C


def install(mod, log, newfactory=True):
    """Put recording stand-ins into the workshop module; returns a restorer."""
    names = ('newfactory', 'C') + RECORD_NAMES
    saved = {n: mod.__dict__[n] for n in names if n in mod.__dict__}
    mod.newfactory = Flag(log, newfactory)
    mod.C = constants(log)
    for name in RECORD_NAMES:
        setattr(mod, name, RecordType(log, name))

    def restore():
        for n in names:
            if n in saved:
                setattr(mod, n, saved[n])
    return restore


def spy_class(cls, log):
    """A subclass of the workshop that logs every attribute read on it."""
    def __getattribute__(self, name):
        if not name.startswith('__'):
            log.add('self.' + name)
        return cls.__getattribute__(self, name)
    return type(cls)('Spy', (cls,), {'__getattribute__': __getattribute__})


class Rig:
    """A workshop module fitted with recording stand-ins, and an engine."""

    def __init__(self, mod, newfactory=True, cls=None):
        self.mod = mod
        self.log = Log()
        self.restore = install(mod, self.log, newfactory)
        self.engine = Rec(self.log, 'driver')
        self.cls = cls or mod.graftery
        self.w = self.cls(self.engine)

    def factory(self, value):
        self.mod.newfactory = Flag(self.log, value)

    def rec(self, label, **attrs):
        return self.log.rec(label, strict=True, **attrs)


def stubbed(rig, *names, wrap=()):
    """Refits the rig with a subclass whose methods ``names`` only log their
    call (``call self.addLink(...)``) and give a fresh result, and whose
    methods ``wrap`` log their call and then run the workshop's own."""
    log = rig.log
    ns = {}
    for name in names:
        def stub(self, *args, _name=name, **kwargs):
            log.add(show_call('self.' + _name, args, kwargs))
            return log.result('self.' + _name)
        ns[name] = stub
    for name in wrap:
        def wrapper(self, *args, _name=name, **kwargs):
            log.add(show_call('self.' + _name, args, kwargs))
            return getattr(super(sub, self), _name)(*args, **kwargs)
        ns[name] = wrapper
    sub = type(rig.cls)('Stubbed', (rig.cls,), ns)
    rig.cls = sub
    rig.w = sub(rig.engine)
    return rig


def lines(text):
    return [ln.strip() for ln in text.strip().splitlines() if ln.strip()]


def check(rig, call, expected, factory=True, recs=None, script=None):
    """Evaluates ``w.<call>`` on the rig and compares the log with the
    expected lines; gives the result."""
    rig.factory(factory)
    ns = {'w': rig.w}
    for label, attrs in (recs or {}).items():
        ns[label] = rig.rec(label, **attrs)
    rig.log.script.update(script or {})
    rig.log.clear()
    res = eval('w.' + call, ns)
    assert rig.log.events == lines(expected)
    return res


def fresh_module(name, path):
    import importlib.util
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    sys.modules[name] = mod
    spec.loader.exec_module(mod)
    return mod


