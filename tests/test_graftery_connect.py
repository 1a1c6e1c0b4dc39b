"""connectLayer: the engine reads and the addLink calls it makes, in order."""
import pytest

from recording import Raise, check, lines, ret, stubbed


def length_reads(layer, factory):
    if factory:
        return """
        bool newfactory
        get driver.mainModel
        get driver.mainModel.layerLength
        call driver.mainModel.layerLength(%d)""" % layer
    return """
        bool newfactory
        get driver.info
        get C.II_P_LAYER_LENGTH
        getitem driver.info[(%d, C.II_P_LAYER_LENGTH)]""" % layer


def name_read(layer, index):
    return """
        get driver.nodeNames
        getitem driver.nodeNames[(%d, %d)]""" % (layer, index)


def setup(rig, lengths, names=None):
    stubbed(rig, 'addLink')
    rig.log.script.update({
        'driver.mainModel.layerLength()': lambda layer: lengths[layer],
        'driver.info[]': lambda key: lengths[key[0]],
        'driver.nodeNames[]': names or (lambda key: 'n%d.%d' % key),
    })


@pytest.mark.parametrize('factory', [True, 0])
def test_named_fixed_links_with_bias(rig, factory):
    setup(rig, {2: 1, 0: 2}, {(2, 0): 'h0', (0, 0): 'x0', (0, 1): 'x1'})
    res = check(rig, 'connectLayer(2, 0, 1, 1, True)', length_reads(2, factory)
                + name_read(2, 0) + """
        call self.addLink(-1, 0, 2, 0, 'bias-h0')""" + length_reads(0, factory)
                + name_read(0, 0) + """
        get C.LS_FIXE
        call self.addLink(0, 0, 2, 0, 'x0-h0', style=C.LS_FIXE, value=1.0)""" + name_read(0, 1) + """
        get C.LS_FIXE
        call self.addLink(0, 1, 2, 0, 'x1-h0', style=C.LS_FIXE, value=1.0)""", factory)
    assert res is None


@pytest.mark.parametrize('factory', [True, 0])
def test_plain_connection_reads_target_names_and_origin_length_per_target(rig, factory):
    setup(rig, {2: 2, 1: 2})
    expected = length_reads(2, factory)
    for t in range(2):
        expected += name_read(2, t) + length_reads(1, factory)
        for o in range(2):
            expected += "\ncall self.addLink(1, %d, 2, %d, '')" % (o, t)
    check(rig, 'connectLayer(2)', expected, factory)


@pytest.mark.parametrize('call,target,origin,bias', [
    ('connectLayer(3, originlayer=-5)', 3, 2, False),        # -2 and below: the layer before
    ('connectLayer(3, -2, 1)', 3, 2, True),
    ('connectLayer(2, originlayer=-1, withBias=1)', 2, -1, False),  # bias layer as origin
    ('connectLayer(0, withBias=1)', 0, -1, True),             # resolved to -1: bias kept
    ('connectLayer(2, 5, withBias=rec)', 2, 5, True),
])
def test_origin_layer_resolution(rig, call, target, origin, bias):
    setup(rig, {0: 1, 2: 1, 3: 1, origin: 1})
    expected = length_reads(target, True) + name_read(target, 0)
    if 'rec' in call:
        expected += '\nbool rec'
    if bias:
        expected += "\ncall self.addLink(-1, 0, %d, 0, '')" % target
    expected += length_reads(origin, True) + "\ncall self.addLink(%d, 0, %d, 0, '')" % (origin, target)
    check(rig, call, expected, recs={'rec': {}})


def test_empty_target_layer_reads_nothing_more(rig):
    setup(rig, {2: 0})
    check(rig, 'connectLayer(2, 0, 1, 1, 1)', length_reads(2, True))


def test_empty_origin_layer_still_gets_bias_links(rig):
    setup(rig, {2: 2, 1: 0})
    check(rig, 'connectLayer(2, withBias=1, named=1)', length_reads(2, True)
          + name_read(2, 0) + "\ncall self.addLink(-1, 0, 2, 0, 'bias-n2.0')" + length_reads(1, True)
          + name_read(2, 1) + "\ncall self.addLink(-1, 0, 2, 1, 'bias-n2.1')" + length_reads(1, True))


def test_options_are_truth_tested_at_each_use(rig):
    setup(rig, {1: 1, 0: 2})
    check(rig, 'connectLayer(1, 0, bias, named, fixed)', length_reads(1, True) + name_read(1, 0) + """
        bool bias
        bool named
        call self.addLink(-1, 0, 1, 0, '')""" + length_reads(0, True) + """
        bool named
        bool fixed
        call self.addLink(0, 0, 1, 0, '')
        bool named
        bool fixed
        call self.addLink(0, 1, 1, 0, '')""",
          recs={'bias': {}, 'named': {}, 'fixed': {}},
          script={'named bool': False, 'fixed bool': False})


@pytest.mark.parametrize('target,origin,bias,link', [
    (('a',), 'o', 'bias-a', "o-('a',)"),         # a tuple fills the % template
    ({'k': 1}, 2, "bias-{'k': 1}", "2-{'k': 1}"),  # a mapping is one value
    (3.5, None, 'bias-3.5', 'None-3.5'),
])
def test_link_names_follow_percent_and_str(rig, target, origin, bias, link):
    setup(rig, {2: 1, 1: 1}, {(2, 0): target, (1, 0): origin})
    rig.log.clear()
    rig.w.connectLayer(2, withBias=1, named=1)
    calls = [e for e in rig.log.events if e.startswith('call self.addLink')]
    assert calls == ['call self.addLink(-1, 0, 2, 0, %r)' % bias,
                     'call self.addLink(1, 0, 2, 0, %r)' % link]


def test_name_that_does_not_fill_template_fails_like_percent(rig, pymod):
    setup(rig, {2: 1, 1: 1}, {(2, 0): ('a', 'b')})
    with pytest.raises(TypeError) as err:
        rig.w.connectLayer(2, withBias=1, named=1)
    with pytest.raises(TypeError) as expected:
        'bias-%s' % ('a', 'b')
    assert str(err.value) == str(expected.value)


@pytest.mark.parametrize('length', [2.0, '2', None, object()])
def test_non_integer_length_fails_in_range(rig, length):
    setup(rig, {2: length, 1: 1})
    with pytest.raises(TypeError):
        rig.w.connectLayer(2)


def test_length_read_anew_for_each_target(rig):
    counts = iter([2, 1, 3])
    stubbed(rig, 'addLink')
    rig.log.script['driver.mainModel.layerLength()'] = lambda layer: next(counts)
    rig.w.connectLayer(2)
    calls = [e for e in rig.log.events if e.startswith('call self.addLink')]
    assert calls == ["call self.addLink(1, 0, 2, 0, '')",
                     "call self.addLink(1, 0, 2, 1, '')",
                     "call self.addLink(1, 1, 2, 1, '')",
                     "call self.addLink(1, 2, 2, 1, '')"]


def test_engine_error_stops_and_keeps_links_made(rig):
    setup(rig, {2: 2, 1: 1})
    boom = LookupError('no such node')
    names = {(2, 0): 't0', (2, 1): Raise(boom)}
    rig.log.script['driver.nodeNames[]'] = names
    with pytest.raises(LookupError) as err:
        rig.w.connectLayer(2)
    assert err.value is boom
    assert [e for e in rig.log.events if e.startswith('call self.addLink')] == [
        "call self.addLink(1, 0, 2, 0, '')"]


@pytest.mark.parametrize('origin, target', [
    ('x0', 'h0'), ('', ''), ('x', ''), ('é', 'h'), ('x', 'ÿ'), ('€', 'ж'), ('a', '€'),
    ('😀', 'ж'), ('😀', '𝄞'), (3, 'h'), ('x', 2.5),
])
def test_link_names_join_node_names_of_any_text(rig, origin, target):
    setup(rig, {2: 1, 1: 1}, {(2, 0): target, (1, 0): origin})
    rig.w.connectLayer(2, 1, named=1)
    calls = [e for e in rig.log.events if e.startswith('call self.addLink')]
    assert calls == ["call self.addLink(1, 0, 2, 0, %r)" % (str(origin) + '-' + str(target))]
