"""Per-call cost of the native workshop against its plain-Python transcription.

Both run on the same do-nothing engine (every engine method returns None,
``info`` and ``nodeNames`` are plain dicts), in one process, with the
package's own constants and records.  Run by hand after building:

    python bench/bench_graftery.py [--quick]

The table gives nanoseconds per call (best of several repeats) and the ratio
native / plain Python (below 1: the native workshop is faster), as
bench/count_graftery.py gives it in instructions.
"""
import argparse
import operator
import os
import sys
import timeit
import types

# The plain-Python twin of the workshop is the tests' oracle; measure that one.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests'))

import pygraftery  # noqa: E402
from tarsel.vindra import vindraconst as C  # noqa: E402
from tarsel.vindra.util import graftery as native  # noqa: E402

WIDTH = 100          # nodes per layer, child links per node
NODE_ID = 7


class Model:
    """Main model: every operation does nothing."""

    inputCount = 2

    def __init__(self):
        self.inputNames = ['a', 'b']
        self.outputNames = ['y0', 'y1']

    def createLink(self, target, origin, value=0.0, style=0, name=''):
        return None

    def deleteNode(self, layerindex, nodeindex, style):
        return None

    def moveNode(self, target, origin, style=0):
        return None

    def mergeNode(self, target, origin, inputs=1, outputs=1):
        return None

    def layerLength(self, layer):
        return WIDTH

    def deleteLayer(self, index, style):
        return None


class Node:
    nodeID = NODE_ID


NODE = Node()


class Engine(Model):
    """Engine: do-nothing operations, cheap tables."""

    NMLstring = ''

    def __init__(self):
        Model.__init__(self)
        self.mainModel = Model()
        info = {C.LAYER_COUNT: 3, C.INPUT_COUNT: 2, C.OUTPUT_COUNT: 2,
                (NODE_ID, C.II_P_SYN_CHILDREN): WIDTH}
        for layer in range(-1, 4):
            info[layer, C.II_P_LAYER_LENGTH] = WIDTH
        for i in range(WIDTH):
            info[NODE_ID + 65536 * i, C.II_P_SYN_CHILD_NUM] = i
        self.info = info
        self.nodeNames = {(layer, i): 'n%d_%d' % (layer, i)
                          for layer in range(-1, 4) for i in range(WIDTH)}

    def modifyModel(self, record, code):
        return None

    def getNodeInfo(self, layerindex=-1, nodeindex=-1, nodedata=None):
        return NODE

    def getSynapseInfo(self, SynID=0):
        return None

    def deleteLink(self, target, origin, style=0):
        return None


class BuiltinEngine(Engine):
    """Engine whose operations used below are built-in functions: what is
    left is the workshop's own cost, without entering a Python frame."""

    modifyModel = operator.is_

    def __init__(self):
        Engine.__init__(self)
        self.mainModel.deleteNode = max


# name, newfactory, statement run on the workshop ``w``, records, engine
CASES = [
    ('addLink, delegation path', 4, 'w.addLink(1, 2, 3, 4)', None),
    ('addLink, record path', 0, 'w.addLink(1, 2, 3, 4)', None),
    ('addLink, record path, trivial record', 0, 'w.addLink(1, 2, 3, 4)', 'trivial'),
    ('addLink by keyword, delegation path', 4,
     'w.addLink(originlayer=1, originindex=2, targetlayer=3, targetindex=4)', None),
    ('connectLayer, 100 x 100 nodes', 4, 'w.connectLayer(2)', None),
    ('connectLayer, 100 x 100, bias, names', 4, 'w.connectLayer(2, 1, 1, 1)', None),
    ('nodeSynapseList, 100 child links', 4, 'w.nodeSynapseList(1, 2)', None),
    ('addNode (record path)', 4, 'w.addNode(1, 2)', None),
    ('addNode, trivial record', 4, 'w.addNode(1, 2)', 'trivial'),
    ('deleteNode, delegation path', 4, 'w.deleteNode(1, 2)', None),
    ('deleteNode, record path', 0, 'w.deleteNode(1, 2)', None),
    ('trivial method, positional', 4, 'w.compactModel(0)', None),
    ('trivial method, keyword', 4, 'w.compactModel(style=0)', None),
    ('trivial method, built-in engine', 4, 'w.compactModel(0)', None, BuiltinEngine),
    ('deleteNode, built-in engine', 4, 'w.deleteNode(1, 2)', None, BuiltinEngine),
]


def trivial_records(mod):
    saved = {n: getattr(mod, n) for n in ('NodeData', 'SynapseData', 'LayerData', 'LoopData')}
    for n in saved:
        setattr(mod, n, types.SimpleNamespace)
    return saved


def measure(mod, factory, stmt, records, repeat, target, engine=Engine):
    saved_factory = mod.newfactory
    saved = trivial_records(mod) if records == 'trivial' else {}
    mod.newfactory = factory
    try:
        timer = timeit.Timer(stmt, globals={'w': mod.graftery(engine())})
        number, elapsed = timer.autorange()
        number = max(1, int(number * target / max(elapsed, 1e-9)))
        best = min(timer.repeat(repeat=repeat, number=number))
        return best / number * 1e9
    finally:
        mod.newfactory = saved_factory
        for n, v in saved.items():
            setattr(mod, n, v)


def fmt(ns):
    return '%12.0f' % ns if ns >= 1000 else '%12.1f' % ns


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--quick', action='store_true', help='fewer, shorter repeats')
    args = parser.parse_args()
    repeat, target = (3, 0.05) if args.quick else (15, 0.1)
    print('Python %s, %d repeats, best of each, ns per call' % (sys.version.split()[0], repeat))
    print('%-40s %12s %12s %14s' % ('operation', 'native', 'python', 'native/python'))
    for name, factory, stmt, records, *engine in CASES:
        cpp = measure(native, factory, stmt, records, repeat, target, *engine)
        py = measure(pygraftery, factory, stmt, records, repeat, target, *engine)
        print('%-40s %s %s %14.2f' % (name, fmt(cpp), fmt(py), cpp / py))


if __name__ == '__main__':
    main()
