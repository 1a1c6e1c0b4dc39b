"""The native workshop and its plain-Python transcription drive two reference
engines through the same edits: after every step the models are the same."""
import pytest

from recording import show

STEPS = [
    "addLayer('in', 0, 0, activfunc='')",
    "addLayer('hidden', 1, 3, value=0.0)",
    "addLayer('out', 2, 2, activfunc='LINEAR')",
    "addInput(name='a', connect=True)",
    "addInput(name='b', connect=True)",
    "addInput(name='c')",
    'connectLayer(2, withBias=1, named=1)',
    "addNode(1, -1, 'h3', 'TANH')",
    'connectLayer(2, 1, fixed1=True)',
    'moveNode(1, 3, 1, 0)',
    'mergeNode(1, 0, 1, 1, 0, 1)',
    'setNodeValue(1, 1, 0, 0.25)',
    "addLink(0, 2, 1, 1, 'c-h1', 0, 0, 0.5)",
    "modifyLink('renamed', 0, 2, 1, 1, value=0.75)",
    'nodeSynapseList(0, 0)',
    'deleteLink(0, 2, 1, 1)',
    'addLoop(1, 1, 1)',
    'isolateInput(2)',
    'isolateInput(9)',
    "setOutputParams('y', 'LINEAR')",
    "setOutputParams('z', 'TANH', 1)",
    'deleteNode(1, 2)',
    'deleteNode(7, 7)',
    "addLayers([LayerData(name='extra', index=2, length=1)])",
    'deleteLayer(2)',
    'compactModel()',
    'normalizeInputs([(1.0, 2.0), (3.0, 4.0), (0.0, 1.0)], addlayer=True)',
    'normalizeOutputs([(5.0, 6.0), None], addlayer=True)',
    'reinitModel()',
    'modelXML()',
]


def replay(mod, factory):
    from tarsel.vindra.modelengine import ModelEngine
    from tarsel.vindra.vindrarecords import LayerData
    saved = mod.newfactory
    mod.newfactory = factory
    try:
        engine = ModelEngine(name='e2e')
        w = mod.graftery(engine)
        trace = []
        for step in STEPS:
            try:
                out = show(eval('w.' + step, {'w': w, 'LayerData': LayerData}))
            except Exception as exc:
                out = '%s: %s' % (type(exc).__name__, exc)
            trace.append((step, out, engine.toFullXML()))
        return trace
    finally:
        mod.newfactory = saved


@pytest.mark.parametrize('factory', [4, 0])
def test_same_model_after_every_step(cppmod, pymod, factory):
    native, plain = replay(cppmod, factory), replay(pymod, factory)
    for got, expected in zip(native, plain):
        assert got == expected
    # the run did build something and met the engine's own errors
    assert '<' in plain[-1][2] and any('Error' in out for _, out, _ in plain)
