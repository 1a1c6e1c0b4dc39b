"""Every operation against the plain-Python transcription: the same engine
calls, record builds, constant reads, truth tests and results, on both paths;
the same again through a subclass that logs every attribute read on the
workshop; and the same when any one of those steps raises."""
import sys

import pytest

from recording import Rec, Rig, spy_class

CALLS = [
    'reinitModel()', 'modelXML()',
    'setOutputParams()', "setOutputParams('out', 'TANH')", "setOutputParams('y', 'SIG', 1)",
    'setOutputParams(index=5)', 'setOutputParams(falsy, index=-3)',
    'addLoop()', 'addLoop(1, 2, 3, 4, 5)', 'addLoop(loopdata=rec)', 'addLoop(9, loopdata=falsy)',
    'differentialLoop(rec)',
    'addNode()', "addNode(1, 2, 'n', 'TANH', 3, 4, 5, 6, 7.5, 8)", 'addNode(nodedata=rec)',
    'addNode(5, nodedata=empty)',
    'deleteNode(3, 5)', 'deleteNode(1, 2, 3, 4, rec)', 'deleteNode(nodedata=zero)',
    'moveNode(1, 2, 3, 4)', 'moveNode(1, 2, 3, 4, 5, 6)', 'moveNode(synapsedata=rec)',
    'mergeNode(1, 2, 3, 4, 0, 1)', 'mergeNode(1, 2, 3, 4, 0, 1, 9, rec)',
    'mergeNode(synapsedata=falsy)',
    'setNodeValue(2, 3, 0, 0.5)', 'setNodeValue()',
    'addInput()', "addInput(2, 'x', 'TANH', True)", 'addInput(connect=rec)',
    'isolateInput(0)', 'isolateInput(1)', 'isolateInput(2)', 'isolateInput(-1)',
    'addLink(1, 2, 3, 4)', "addLink(1, 2, 3, 4, 'n', 5, 6, 7.5)",
    'addLink(value=2.5, synapsedata=rec)', 'addLink(synapsedata=zero)', 'addSynapse(1, 2, 3, 4)',
    'connectLayer(2)', 'connectLayer(2, withBias=1)', 'connectLayer(2, 0, 1, 1, True)',
    'connectLayer(2, -1, 1, 1)', 'connectLayer(0, withBias=1, named=1)',
    'connectLayer(3, originlayer=-5, fixed1=rec)', 'connectLayer(1, 0, rec, falsy, rec)',
    'deleteLink(1, 2, 3, 4, 5, 6)', 'deleteLink(synapsedata=rec)', 'deleteSynapse(1, 2, 3, 4)',
    "modifyLink('w', 0, 1, 1, 2)", 'modifyLink(synapsedata=rec)', "modifySynapse('w', value=3.5)",
    'addLayers(None)', 'addLayers([])', 'addLayers(rec)', 'addLayers([rec, None])',
    'addLayers((x for x in [rec, falsy]))',
    'addLayer()', "addLayer('h', 2, 3, 'SIGMOID', 2, 0.0, 1)", 'addLayer(index=1, length=2, value=0)',
    'addLayer(layerdata=rec, value=1.0)', 'addLayer(length=-1, value=1.0)',
    'deleteLayer()', 'deleteLayer(5, 1)', 'deleteLayer(layerdata=rec)', 'deleteLayer(layerdata=falsy)',
    'compactModel()', 'compactModel(rec)',
    'nodeSynapseList(2, 3)', 'nodeSynapseList(nodedata=rec)',
    'normalizeInputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)',
    'normalizeInputs([(0.0, 1.0), (0, 1)])', 'normalizeInputs([(0.0, 2.0), None, (5, 1)])',
    'normalizeInputs((2.0, 4.0), 1, True)', 'normalizeInputs(None, 0)',
    'normalizeInputs([], addlayer=True)', 'normalizeInputs([(1.0, 0.0)])',
    "normalizeInputs([('a', 1.0)])", 'normalizeInputs([(1e308, 1e-308)])',
    'normalizeOutputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)', 'normalizeOutputs([(0.0, 2.0)])',
    'normalizeOutputs((2.0, 4.0), 1, True)', 'normalizeOutputs(None, 0)',
    'normalizeOutputs([], addlayer=True)', 'normalizeOutputs([(0, 1), None, (5, 1)])',
    # odd but valid values, passed through or used as the interpreter would
    "addLayers('ab')", 'connectLayer(2.5)', 'connectLayer(True, False, 1)', 'isolateInput(1.0)',
    'setOutputParams(index=1.0)', 'addLayer(length=True, value=0.5)',
    'normalizeInputs([(Fraction(1, 3), Decimal(2))])', 'normalizeInputs([(10 ** 400, 1.0)])',
    'normalizeInputs([(1.0, 10 ** -400)])', 'normalizeInputs([(-5, -2.5)])',
    'normalizeOutputs([(Fraction(1, 3), Decimal(2))])',
    'addLayer(length=-10 ** 30, value=1.0)', "setOutputParams(['x'])", "setOutputParams(Name('o'))",
    "connectLayer(2, 1, named=1, withBias=Name('b'))",
]
ODD_NAMES = ['connectLayer(2, 0, 1, 1)', 'normalizeInputs([(1.0, 2.0)], addlayer=True)',
             'normalizeInputs([(1.0, 2.0), (1.0, 2.0)])',
             'normalizeOutputs([(1.0, 2.0), (1.0, 2.0)], addlayer=True)']
FAILING_LINK_CALLS = ['normalizeInputs([(1.0, 2.0)])', 'normalizeOutputs([(1.0, 2.0)])']


def base_script(r, K, root='driver'):
    log = r.log
    nodes = iter(range(1, 1000))

    def info(key):
        code = key[1] if isinstance(key, tuple) else key
        if code == K('II_P_SYN_CHILD_NUM'):
            return 'syn%d' % key[0]
        for name, value in (('INPUT_COUNT', 2), ('LAYER_COUNT', 3), ('OUTPUT_COUNT', 2),
                            ('II_P_LAYER_LENGTH', 2), ('II_P_SYN_CHILDREN', 2)):
            if code == K(name):
                return value
        raise KeyError(key)
    script = {
        'driver.info[]': info,
        'driver.nodeNames[]': lambda key: 'n%s.%s' % key,
        'driver.layerLength()': lambda layer: 2,
        'driver.mainModel.layerLength()': lambda layer: 2,
        'driver.getNodeInfo()': lambda *a, **k: log.rec('node%d' % next(nodes), nodeID=7),
    }
    for model in ('driver.mainModel', 'driver'):
        script[model + '.inputNames iter'] = ['a', 'x°']
        script[model + '.inputNames[]'] = {0: 'a', 1: 'x°'}
        script[model + '.outputNames iter'] = ['y0', 'ÿ1']
        script[model + '.outputNames[]'] = {0: 'y0', 1: 'ÿ1'}
        script[model + '.inputCount'] = 2
    log.script.update({root + k[len('driver'):] if k.startswith('driver') else k: v
                       for k, v in script.items()})


def namespace(r):
    log = r.log
    attrs = dict(layerIndex=1, nodeindex=2, stylePos=3, originlayer=4, originindex=5,
                 targetlayer=6, targetindex=7, style=8, name='rn', inputbool=0, outputbool=1,
                 index=9, value=9.5)
    log.script['isinstance rec'] = True
    log.script['falsy bool'] = False
    from decimal import Decimal
    from fractions import Fraction

    class Name(str):
        """A name that logs its concatenations and conversions to text."""

        def __add__(self, other):
            plain = str.__str__(self)
            log.add('add %r + %r' % (plain, other))
            return Name(plain + '+' + other)

        def __str__(self):
            plain = str.__str__(self)
            log.add('str %r' % plain)
            return plain
    return {'Decimal': Decimal, 'Fraction': Fraction, 'Name': Name, 'w': r.w, 'rec': log.rec('rec', strict=True, **attrs), 'falsy': Rec(log, 'falsy'),
            'zero': 0, 'empty': []}


def run(mod, call, factory, variant='direct', fail_at=None, real=False, script=None):
    r = Rig(mod)
    try:
        if real:
            from tarsel.vindra import vindraconst, vindrarecords
            mod.C = vindraconst
            for name in ('LoopData', 'SynapseData', 'NodeData', 'LayerData'):
                setattr(mod, name, getattr(vindrarecords, name))
            base_script(r, lambda name: getattr(vindraconst, name))
        else:
            base_script(r, lambda name: 'C.' + name)
        r.log.script.update(script or {})
        if variant == 'spy':
            r.cls = spy_class(mod.graftery, r.log)
            r.w = r.cls(r.engine)
        r.factory(factory)
        ns = namespace(r)
        r.log.clear()
        exc = RuntimeError('injected')
        r.log.fail_at, r.log.fail_exc = fail_at, exc
        try:
            out = ('returned', repr(eval('w.' + call, ns)))
        except Exception as e:
            out = ('raised', type(e).__name__, e is exc)
        return r.log.events, out
    finally:
        r.restore()


def compare(cppmod, pymod, call, factory, **kw):
    py = run(pymod, call, factory, **kw)
    assert run(cppmod, call, factory, **kw) == py
    return py


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', CALLS)
def test_same_calls_as_transcription(cppmod, pymod, call, factory):
    events, out = compare(cppmod, pymod, call, factory)
    spy_events, spy_out = compare(cppmod, pymod, call, factory, variant='spy')
    # through the instance or straight: the same engine calls
    assert [e for e in spy_events if not e.startswith('self.')] == events
    assert spy_out == out


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', CALLS + FAILING_LINK_CALLS)
def test_any_failing_step_propagates_and_keeps_earlier_steps(cppmod, pymod, call, factory):
    script = {}
    if call in FAILING_LINK_CALLS:
        script = {'driver.mainModel.getLink()': lambda *a, **k: None}
    events, _ = run(pymod, call, factory, variant='spy', script=script)
    assert events
    for k in range(len(events)):
        py = run(pymod, call, factory, variant='spy', fail_at=k, script=script)
        assert py[1] == ('raised', 'RuntimeError', True)
        assert run(cppmod, call, factory, variant='spy', fail_at=k, script=script) == py, k
    for k in range(len([e for e in events if not e.startswith('self.')])):
        py = run(pymod, call, factory, fail_at=k, script=script)
        assert run(cppmod, call, factory, fail_at=k, script=script) == py, k


def odd_names():
    names = [('a',), {'k': 1}, 3.5, ('a', 'b')]
    script = {'driver.nodeNames[]': lambda key: names[key[1] % len(names)]}
    for model in ('driver.mainModel', 'driver'):
        for kind in ('input', 'output'):
            script['%s.%sNames iter' % (model, kind)] = names[:3] if kind == 'input' else names
            script['%s.%sNames[]' % (model, kind)] = dict(enumerate(names))
    return script


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', ODD_NAMES)
def test_odd_names_are_formatted_as_the_interpreter_does(cppmod, pymod, call, factory):
    compare(cppmod, pymod, call, factory, script=odd_names())
    compare(cppmod, pymod, call, factory, script=odd_names(), variant='spy')


REAL_CALLS = [c for c in CALLS if 'falsy' not in c and 'isinstance' not in c]


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', REAL_CALLS)
def test_same_calls_with_the_real_constants_and_records(cppmod, pymod, call, factory):
    compare(cppmod, pymod, call, factory, real=True)


HUGE = -10 ** 30
HUGE_COUNTS = [
    ('connectLayer(2)', True, {'driver.mainModel.layerLength()': lambda layer: HUGE}),
    ('connectLayer(2, 0)', 0, {'driver.info[]': lambda key: 1 if key[0] == 2 else HUGE}),
    ('addInput(connect=1)', True, {'driver.info[]': lambda key: HUGE}),
    ('nodeSynapseList()', True, {'driver.info[]': lambda key: HUGE}),
    ('setOutputParams()', 0, {'driver.info[]': lambda key: HUGE}),
    ('isolateInput(0)', 0, {'driver.layerLength()': lambda layer: HUGE}),
]


@pytest.mark.parametrize('call,factory,script', HUGE_COUNTS, ids=[c[0] for c in HUGE_COUNTS])
def test_huge_negative_counts_give_empty_loops(cppmod, pymod, call, factory, script):
    """range() of any negative integer is empty, however large."""
    compare(cppmod, pymod, call, factory, script=script)


MUTATED_CALLS = [
    'connectLayer(2, 0, 1, 1, 1)', 'isolateInput(1)', "addInput(1, 'x', connect=True)",
    'setOutputParams()', "setOutputParams('o', 'TANH', -1)", 'addLayer(index=1, length=3, value=0.5)',
    'nodeSynapseList(1, 1)', 'normalizeInputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)',
    'normalizeOutputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)', 'addLayers([rec, None, rec])',
]


def mutate(mod, r, what):
    from recording import Const, Flag, RecordType
    if what == 'driver':
        r.w.driver = Rec(r.log, 'other')
    elif what == 'C':
        C2 = Rec(r.log, 'C2')
        for name in ('LS_FIXE', 'LS_TELQUEL', 'MODIFYNODE', 'ADDLINK', 'DELETELINK', 'ADDNODE',
                     'MODIFYLINK', 'MERGENODE', 'ADDLAYER', 'II_P_LAYER_LENGTH', 'INPUT_COUNT',
                     'LAYER_COUNT', 'OUTPUT_COUNT', 'II_P_SYN_CHILDREN', 'II_P_SYN_CHILD_NUM',
                     'PS_KEEP_LINKS'):
            r.log.script['C2.' + name] = Const(r.log, 'C.' + name)
        mod.C = C2
    elif what == 'newfactory':
        mod.newfactory = Flag(r.log, not mod.newfactory.value)
    elif what == 'records':
        for name in ('SynapseData', 'NodeData', 'LayerData'):
            setattr(mod, name, RecordType(r.log, name + '2'))
    elif what == 'addLink':
        mod.graftery.addLink = mod.graftery.modifyLink


def run_mutated(mod, call, factory, what, nth):
    r = Rig(mod)
    saved = vars(mod.graftery)['addLink']
    try:
        base_script(r, lambda name: 'C.' + name)
        base_script(r, lambda name: 'C.' + name, root='other')
        r.factory(factory)
        ns = namespace(r)
        r.log.clear()
        add = r.log.add
        calls = [0]

        def hooked(text):
            add(text)
            if text.startswith('call driver.'):
                calls[0] += 1
                if calls[0] == nth:
                    add('mutate ' + what)
                    mutate(mod, r, what)
        r.log.add = hooked
        try:
            out = ('returned', repr(eval('w.' + call, ns)))
        except Exception as e:
            out = ('raised', type(e).__name__, str(e))
        return r.log.events, out
    finally:
        mod.graftery.addLink = saved
        r.restore()


@pytest.mark.parametrize('what', ['driver', 'C', 'newfactory', 'records', 'addLink'])
@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', MUTATED_CALLS)
def test_names_read_at_each_use(cppmod, pymod, call, factory, what):
    """The engine changes the workshop's world in the middle of an operation
    (another driver, constants module, setting, record types, addLink): the
    steps after the change see it, exactly where the transcription does."""
    for nth in (1, 2, 3):
        py = run_mutated(pymod, call, factory, what, nth)
        assert run_mutated(cppmod, call, factory, what, nth) == py, nth


class Text(str):
    """A name type with its own reflected %: the interpreter's `fmt % name`
    gives it the first word."""
    log = None

    def __rmod__(self, fmt):
        Text.log.add('rmod %r %% %r' % (fmt, str.__str__(self)))
        return 'fmt<%s>' % str.__str__(self)


TEXT_CALLS = ['connectLayer(2, 0, 1, 1)', 'normalizeInputs([(1.0, 2.0), (1.0, 2.0)], addlayer=True)',
              'normalizeOutputs([(1.0, 2.0), (1.0, 2.0)], addlayer=True)']


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call', TEXT_CALLS)
def test_percent_formatting_is_the_interpreters_operator(cppmod, pymod, call, factory):
    names = [Text('a'), Text('b')]
    script = {'driver.nodeNames[]': lambda key: names[key[1] % 2]}
    for model in ('driver.mainModel', 'driver'):
        for kind in ('input', 'output'):
            script['%s.%sNames iter' % (model, kind)] = names
            script['%s.%sNames[]' % (model, kind)] = dict(enumerate(names))

    results = []
    for mod in (pymod, cppmod):
        r = Rig(mod)
        try:
            Text.log = r.log
            base_script(r, lambda name: 'C.' + name)
            r.log.script.update(script)
            r.factory(factory)
            r.log.clear()
            eval('w.' + call, {'w': r.w})
            results.append(r.log.events)
        finally:
            r.restore()
    assert any(e.startswith('rmod') for e in results[0])
    assert results[1] == results[0]


class Count(int):
    """An engine count that logs the arithmetic and comparisons done with it."""
    log = None

    def __sub__(self, other):
        Count.log.add('sub %d - %r' % (self, other))
        return int(self) - other

    def __gt__(self, other):
        Count.log.add('gt %d > %r' % (self, other))
        return int(self) > other

    def __ge__(self, other):
        Count.log.add('ge %d >= %r' % (self, other))
        return int(self) >= other


COUNT_CALLS = [
    ('setOutputParams()', 0), ("setOutputParams('y', 'T', 1)", 0), ('isolateInput(0)', 0),
    ('normalizeOutputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)', True),
    ('normalizeOutputs([(1.0, 2.0), (3.0, 4.0)], addlayer=True)', 0),
    ('normalizeOutputs((1.0, 2.0), 1)', True),
    ('connectLayer(Count(3), withBias=1)', True), ('connectLayer(2, Count(1))', True),
]


@pytest.mark.parametrize('call,factory', COUNT_CALLS)
def test_arithmetic_on_counts_done_at_each_use(cppmod, pymod, call, factory):
    if sys.version_info < (3, 10) and call in ('setOutputParams()', 'isolateInput(0)'):
        pytest.skip('range() of an int subclass does arithmetic of its own before 3.10')
    counts = {'C.LAYER_COUNT': 3, 'C.OUTPUT_COUNT': 2, 'C.INPUT_COUNT': 2}

    def info(key):
        return Count(counts.get(key, 2)) if not isinstance(key, tuple) else 2
    results = []
    for mod in (pymod, cppmod):
        r = Rig(mod)
        try:
            Count.log = r.log
            base_script(r, lambda name: 'C.' + name)
            r.log.script['driver.info[]'] = info
            r.factory(factory)
            r.log.clear()
            out = repr(eval('w.' + call, {'w': r.w, 'Count': Count}))
            results.append((r.log.events, out))
        finally:
            r.restore()
    assert any(e.startswith(('sub', 'gt', 'ge')) for e in results[0][0])
    assert results[1] == results[0]
