"""Normalisation stages: normalizeInputs and normalizeOutputs."""
import math

import pytest

from recording import Raise, check, lines, ret, stubbed

STYLE = 'C.LS_FIXE+C.LS_TELQUEL'
ADD_STYLE = """
        get C.LS_FIXE
        get C.LS_TELQUEL
        add C.LS_FIXE + C.LS_TELQUEL"""


def engine(rig, inputs=('a', 'b'), outputs=('y0', 'y1'), nc=3, getlink=None):
    names = {}
    for model in ('driver.mainModel', 'driver'):
        names[model + '.inputNames iter'] = list(inputs)
        names[model + '.inputNames[]'] = dict(enumerate(inputs))
        names[model + '.outputNames iter'] = list(outputs)
        names[model + '.outputNames[]'] = dict(enumerate(outputs))
        names[model + '.inputCount'] = len(inputs)
    names['driver.info[]'] = {'C.INPUT_COUNT': len(inputs), 'C.OUTPUT_COUNT': len(outputs),
                              'C.LAYER_COUNT': nc}
    if getlink is not None:
        names['driver.mainModel.getLink()'] = ret(getlink)
    rig.log.script.update(names)
    stubbed(rig, 'addLayer', 'addLink', wrap=('normalizeInputs', 'normalizeOutputs'))


def head(factory, counted=True):
    text = '\nbool newfactory'
    if factory:
        text += '\nget driver.mainModel'
    if counted:
        text += '\nget %s.inputCount' % ('driver.mainModel' if factory else 'driver')
    return text


def set_input(factory, index, name, pair):
    mean, dev = pair
    model = 'driver.mainModel' if factory else 'driver'
    text = head(factory) + """
        get {m}.inputNames
        getitem {m}.inputNames[{i}]""" + ADD_STYLE + """
        call self.addLink(-1, 0, 1, {i}, name='mean({n})', style={s}, value={b!r})
        bool newfactory"""
    if factory:
        text += """
        get {m}.getLink
        get C.LS_FIXE
        call {m}.getLink((0, {i}), (1, {i}), style=C.LS_FIXE)
        bool getLink#{r}
        set getLink#{r}.value = {f!r}
        set getLink#{r}.sname = 'stddev({n})'"""
    else:
        text += """
        get driver.getSynapseInfo
        get C.LS_FIXE
        call driver.getSynapseInfo(0, {i}, 1, {i}, style=C.LS_FIXE)
        set getSynapseInfo#{r}.value = {f!r}
        set getSynapseInfo#{r}.sname = {a!r}
        get driver.modifyModel
        get C.MODIFYLINK
        call driver.modifyModel(getSynapseInfo#{r}, C.MODIFYLINK)"""
    ascii_name = 'stddev(%s)' % name.encode('ascii', 'ignore').decode()
    return text.format(m=model, i=index, n=name, s=STYLE, b=-mean / dev, f=1.0 / dev,
                       r=index + 2, a=ascii_name)


@pytest.mark.parametrize('factory', [True, 0])
def test_input_stage_with_values(rig, factory):
    engine(rig, inputs=('a', 'x°'))
    model = 'driver.mainModel' if factory else 'driver'
    pairs = [(1.0, 2.0), (3.0, -4.0)]
    expected = '\ncall self.normalizeInputs(%r, addlayer=True)' % pairs + head(factory) + """
        get driver.mainModel
        get driver.mainModel.inputNames
        iter driver.mainModel.inputNames
        get {m}.inputNames
        setitem {m}.inputNames[0] = 'a_N'
        get {m}.inputNames
        setitem {m}.inputNames[1] = 'x°_N'
        get driver.info
        get C.INPUT_COUNT
        getitem driver.info[C.INPUT_COUNT]
        call self.addLayer('', 1, 2, activfunc='')""".format(m=model)
    for i, name in enumerate(['a', 'x°']):
        expected += """
        get {m}.inputNames
        setitem {m}.inputNames[{i}] = '{n}'
        call SynapseData(originlayer=1, originindex={i}, targetlayer=0, targetindex={i}, inputbool=0, outputbool=1)
        get driver.modifyModel
        get C.MERGENODE
        call driver.modifyModel(SynapseData#{k}, C.MERGENODE)""".format(m=model, i=i, n=name, k=i + 1) \
            + ADD_STYLE + """
        call self.addLink(0, {i}, 1, {i}, name='stddev({n})', style={s}, value=1.0)""".format(
            i=i, n=name, s=STYLE)
    expected += '\ncall self.normalizeInputs(%r, -1)' % pairs + head(factory)
    for i, (name, pair) in enumerate(zip(['a', 'x°'], pairs)):
        expected += '\ncall self.normalizeInputs(%r, %d)' % (pair, i) + set_input(factory, i, name, pair)
    result_numbers = iter([2, 3])

    def numbered(*args, **kwargs):
        return rig.log.rec('%s#%d' % ('getLink' if factory else 'getSynapseInfo', next(result_numbers)))
    script = {'driver.mainModel.getLink()': numbered, 'driver.getSynapseInfo()': numbered}
    assert check(rig, 'normalizeInputs(%r, addlayer=True)' % pairs, expected, factory,
                 script=script) is None


@pytest.mark.parametrize('factory', [True, 0])
@pytest.mark.parametrize('call,expected', [
    ('normalizeInputs([(1.0, 2.0)], addlayer=True)', ''),   # no inputs: nothing else read
    ('normalizeInputs(None, 0)', ''),
])
def test_inputs_without_inputs_reads_count_only(rig, factory, call, expected):
    engine(rig, inputs=())
    check(rig, call, '\ncall self.' + call + head(factory), factory)


def test_none_normalizer(rig):
    engine(rig)
    for call in ('normalizeInputs(None, 0)', 'normalizeInputs([], addlayer=True)'):
        assert check(rig, call, '\ncall self.' + call + head(True)) is None
    for call in ('normalizeOutputs(None, 0)', 'normalizeOutputs([], addlayer=True)'):
        assert check(rig, call, '\ncall self.' + call + OUT_HEAD % ('', '\nget driver.mainModel')) is None
    for op in ('normalizeInputs', 'normalizeOutputs'):
        rig.log.clear()
        with pytest.raises(TypeError):
            getattr(rig.w, op)(None)
        assert rig.log.events[-1] == ('get driver.mainModel.inputCount' if op == 'normalizeInputs'
                                      else 'get driver.mainModel')


@pytest.mark.parametrize('op', ['normalizeInputs', 'normalizeOutputs'])
def test_neutral_pairs_use_not_equal(rig, op):
    """(0.0, 1.0) and (0, 1) are skipped after reading both elements; a zero
    mean alone or a unit deviation alone is not neutral."""
    engine(rig)

    class Pair:
        def __init__(self, label, values):
            self.label, self.values = label, values

        def __getitem__(self, i):
            rig.log.add('getitem %s[%d]' % (self.label, i))
            return self.values[i]

        def __repr__(self):
            return self.label
    pairs = [Pair('p0', (0.0, 1.0)), Pair('p1', (0, 1)), None]
    rig.log.clear()
    getattr(rig.w, op)(pairs)
    reads = [e for e in rig.log.events if e.startswith(('getitem p', 'call self'))][1:]
    assert reads == ['call self.%s(p0, 0)' % op, 'getitem p0[0]', 'getitem p0[1]',
                     'call self.%s(p1, 1)' % op, 'getitem p1[0]', 'getitem p1[1]',
                     'call self.%s(None, 2)' % op]
    rig.log.clear()
    getattr(rig.w, op)(Pair('q', (0.0, 2.0)), 1)
    assert [e for e in rig.log.events if e.startswith('getitem q')][:2] == [
        'getitem q[0]', 'getitem q[1]']
    assert any(e.startswith('call self.addLink') for e in rig.log.events)
    rig.log.clear()
    getattr(rig.w, op)(Pair('r', (2.0, 1.0)), 1)
    assert [e for e in rig.log.events if e.startswith('getitem r')][:1] == ['getitem r[0]']
    assert any(e.startswith('call self.addLink') for e in rig.log.events)


def test_input_stage_for_one_pair_builds_every_input(rig):
    engine(rig, inputs=('a', 'b', 'c'))
    rig.log.clear()
    rig.w.normalizeInputs((2.0, 4.0), 2, True)
    calls = [e for e in rig.log.events if e.startswith('call self')][1:]
    assert calls == [
        "call self.addLayer('', 1, 3, activfunc='')",
        "call self.addLink(0, 0, 1, 0, name='stddev(a)', style=%s, value=1.0)" % STYLE,
        "call self.addLink(0, 1, 1, 1, name='stddev(b)', style=%s, value=1.0)" % STYLE,
        "call self.addLink(0, 2, 1, 2, name='stddev(c)', style=%s, value=1.0)" % STYLE,
        'call self.normalizeInputs((2.0, 4.0), 2)',
        "call self.addLink(-1, 0, 1, 2, name='mean(c)', style=%s, value=-0.5)" % STYLE]


@pytest.mark.parametrize('op,mean', [('normalizeInputs', -0.5), ('normalizeOutputs', 2.0)])
def test_missing_fixed_link_keeps_the_mean_link(rig, op, mean):
    engine(rig, getlink=0)
    rig.log.clear()
    assert getattr(rig.w, op)([(2.0, 4.0)]) is None
    assert rig.log.events[-3:] == [
        'get driver.mainModel.getLink', 'get C.LS_FIXE',
        'call driver.mainModel.getLink(%s, style=C.LS_FIXE)'
        % ('(0, 0), (1, 0)' if op == 'normalizeInputs' else '(1, 0), (2, 0)')]
    assert [e for e in rig.log.events if e.startswith('call self.addLink')] == [
        "call self.addLink(-1, 0, %d, 0, name='mean(%s)', style=%s, value=%r)"
        % (1 if op == 'normalizeInputs' else 2, 'a' if op == 'normalizeInputs' else 'y0',
           STYLE, mean)]


@pytest.mark.parametrize('factory', [True, 0])
def test_surplus_pair_fails_on_the_name_after_earlier_inputs(rig, factory):
    engine(rig)
    rig.log.clear()
    with pytest.raises(KeyError):
        rig.w.normalizeInputs([(1.0, 2.0), None, (0.0, 1.0), (5.0, 1.0)])
    links = [e for e in rig.log.events if e.startswith('call self.addLink')]
    assert links == ["call self.addLink(-1, 0, 1, 0, name='mean(a)', style=%s, value=-0.5)" % STYLE]


BAD_PAIRS = [
    ((1.0, 0.0), ZeroDivisionError),
    ((1.0, -0.0), ZeroDivisionError),
    ((0, 0), ZeroDivisionError),
    (('1', 2.0), TypeError),
    ((None, 2.0), TypeError),
    ((1.0, b'2'), TypeError),
    ((1.0, [2.0]), TypeError),
    ((math.inf, 2.0), ValueError),
    ((1.0, math.nan), ValueError),
    ((1.0, -math.inf), ValueError),
]


@pytest.mark.parametrize('pair,exc', BAD_PAIRS, ids=[repr(p) for p, _ in BAD_PAIRS])
@pytest.mark.parametrize('factory', [True, 0])
def test_bad_pair_raises_before_its_mean_link_and_keeps_earlier_inputs(rig, factory, pair, exc):
    engine(rig, inputs=('a', 'b', 'c'))
    rig.factory(factory)
    rig.log.clear()
    with pytest.raises(exc):
        rig.w.normalizeInputs([(1.0, 2.0), pair, (1.0, 2.0)])
    links = [e for e in rig.log.events if e.startswith('call self.addLink')]
    assert links == ["call self.addLink(-1, 0, 1, 0, name='mean(a)', style=%s, value=-0.5)" % STYLE]
    assert 'getitem %s.inputNames[1]' % ('driver.mainModel' if factory else 'driver') in rig.log.events
    assert not any('[2]' in e for e in rig.log.events)


def test_bad_pair_after_stage_building_leaves_the_stage(rig):
    engine(rig)
    rig.log.clear()
    with pytest.raises(ZeroDivisionError):
        rig.w.normalizeInputs([(1.0, 0.0)], addlayer=True)
    calls = [e for e in rig.log.events if e.startswith('call self.add')]
    assert calls[0].startswith('call self.addLayer')
    assert len(calls) == 3      # the layer and both fixed links stay


@pytest.mark.parametrize('pair,bias,fixed', [
    ((2.0, 4.0), -0.5, 0.25),
    ((0, 2), -0.0, 0.5),
    ((True, 2), -0.5, 0.5),
    ((3, 1.0), -3.0, 1.0),
])
def test_input_values_from_pair(rig, pair, bias, fixed):
    engine(rig)
    rig.log.clear()
    rig.w.normalizeInputs(pair, 0)
    assert "call self.addLink(-1, 0, 1, 0, name='mean(a)', style=%s, value=%r)" % (STYLE, bias) \
        in rig.log.events
    assert rig.log.events[-2] == 'set getLink#2.value = %r' % fixed


OUT_HEAD = """
        get driver.info
        get C.LAYER_COUNT
        getitem driver.info[C.LAYER_COUNT]
        bool newfactory%s%s"""


@pytest.mark.parametrize('factory', [True, 0])
def test_output_stage_with_values(rig, factory):
    engine(rig, outputs=('y0', 'ÿ1'), nc=3)
    m = 'driver.mainModel' if factory else 'driver'
    get_model = '\nget driver.mainModel' if factory else ''
    pairs = [(1.0, 2.0), (3.0, 4.0)]
    expected = '\ncall self.normalizeOutputs(%r, addlayer=True)' % pairs + OUT_HEAD % ('', get_model) + """
        get {m}.outputNames
        iter {m}.outputNames
        get {m}.outputNames
        setitem {m}.outputNames[0] = 'y0_N'
        get {m}.outputNames
        setitem {m}.outputNames[1] = 'ÿ1_N'
        get driver.info
        get C.OUTPUT_COUNT
        getitem driver.info[C.OUTPUT_COUNT]
        call self.addLayer('', 3, 2, activfunc='')""".format(m=m)
    for i, name in enumerate(['y0', 'ÿ1']):
        expected += """
        get {m}.outputNames
        setitem {m}.outputNames[{i}] = '{n}'""".format(m=m, i=i, n=name) + ADD_STYLE + """
        call self.addLink(2, {i}, 3, {i}, style={s}, value=1.0)""".format(i=i, s=STYLE)
    expected += '\ncall self.normalizeOutputs(%r, -1)' % pairs + OUT_HEAD % ('', get_model)
    for i, (name, pair) in enumerate(zip(['y0', 'ÿ1'], pairs)):
        expected += '\ncall self.normalizeOutputs(%r, %d)' % (pair, i) + OUT_HEAD % ('', get_model)
        expected += """
        get {m}.outputNames
        getitem {m}.outputNames[{i}]""".format(m=m, i=i) + ADD_STYLE + """
        call self.addLink(-1, 0, 2, {i}, name='mean({n})', style={s}, value={v!r})
        bool newfactory""".format(i=i, n=name, s=STYLE, v=pair[0])
        if factory:
            expected += """
        get {m}.getLink
        get C.LS_FIXE
        call {m}.getLink((1, {i}), (2, {i}), style=C.LS_FIXE)
        bool link{i}
        set link{i}.value = {f!r}
        set link{i}.sname = 'stddev({n})'""".format(m=m, i=i, n=name, f=pair[1])
        else:
            expected += """
        get driver.getSynapseInfo
        get C.LS_FIXE
        call driver.getSynapseInfo(1, {i}, 2, {i}, style=C.LS_FIXE)
        set link{i}.value = {f!r}
        set link{i}.sname = 'stddev({n})'
        get driver.modifyModel
        get C.MODIFYLINK
        call driver.modifyModel(link{i}, C.MODIFYLINK)""".format(i=i, n=name, f=pair[1])
    links = iter([rig.log.rec('link0'), rig.log.rec('link1')])
    script = {'driver.mainModel.getLink()': lambda *a, **k: next(links),
              'driver.getSynapseInfo()': lambda *a, **k: next(links)}
    assert check(rig, 'normalizeOutputs(%r, addlayer=True)' % pairs, expected, factory,
                 script=script) is None


def test_output_pair_elements_read_where_used(rig):
    engine(rig)

    class Pair:
        def __getitem__(self, i):
            rig.log.add('getitem p[%d]' % i)
            return [5, 'dev'][i]
    rig.log.clear()
    rig.w.normalizeOutputs(Pair(), 1)
    assert rig.log.events[-15:] == lines("""
        getitem p[0]
        get driver.mainModel.outputNames
        getitem driver.mainModel.outputNames[1]
        get C.LS_FIXE
        get C.LS_TELQUEL
        add C.LS_FIXE + C.LS_TELQUEL
        getitem p[0]
        call self.addLink(-1, 0, 2, 1, name='mean(y1)', style=C.LS_FIXE+C.LS_TELQUEL, value=5)
        bool newfactory
        get driver.mainModel.getLink
        get C.LS_FIXE
        call driver.mainModel.getLink((1, 1), (2, 1), style=C.LS_FIXE)
        bool getLink#2
        getitem p[1]
        set getLink#2.value = 'dev'
        set getLink#2.sname = 'stddev(y1)'""")[1:]


def test_output_stage_for_one_pair(rig):
    engine(rig, outputs=('y0', 'y1', 'y2'), nc=4)
    rig.log.clear()
    rig.w.normalizeOutputs((2.0, 4.0), 1, True)
    calls = [e for e in rig.log.events if e.startswith('call self')][1:]
    assert calls == [
        "call self.addLayer('', 4, 3, activfunc='')",
        'call self.addLink(3, 0, 4, 0, style=%s, value=1.0)' % STYLE,
        'call self.addLink(3, 1, 4, 1, style=%s, value=1.0)' % STYLE,
        'call self.addLink(3, 2, 4, 2, style=%s, value=1.0)' % STYLE,
        'call self.normalizeOutputs((2.0, 4.0), 1)',
        "call self.addLink(-1, 0, 3, 1, name='mean(y1)', style=%s, value=2.0)" % STYLE]


def test_setting_switched_between_levels(rig):
    """The inner calls read the setting anew; the model chosen at the start
    of a call stays that call's model."""
    engine(rig)
    rig.factory(True)
    rig.log.script['driver.mainModel.getLink()'] = ret(0)

    def flip(*args, **kwargs):
        rig.factory(0)
        return None
    rig.log.script['driver.mainModel.getLink()'] = flip
    rig.log.clear()
    rig.w.normalizeInputs([(1.0, 2.0), (1.0, 2.0)])
    assert 'get driver.inputCount' in rig.log.events
    assert 'getitem driver.inputNames[1]' in rig.log.events
    assert any(e.startswith('call driver.getSynapseInfo(0, 1, 1, 1') for e in rig.log.events)


def test_name_errors_do_not_hide(rig):
    engine(rig)
    boom = RuntimeError('names')
    rig.log.script['driver.mainModel.inputNames[]='] = Raise(boom)
    with pytest.raises(RuntimeError) as err:
        rig.w.normalizeInputs([(1.0, 2.0)], addlayer=True)
    assert err.value is boom
