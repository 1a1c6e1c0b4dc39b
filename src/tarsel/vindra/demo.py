"""Demo: build a small network on the reference engine through the workshop.

Run ``python -m tarsel.vindra.demo`` (or ``vindra-demo``).  It builds a
network with two named inputs, a hidden layer of three nodes and one output,
puts normalisation stages in front of the inputs and behind the output, and
prints the model as XML.  Options:

``--record-path``   build through edit records (``newfactory`` = 0) instead
                    of the engine's main model; the model is the same.
``--inputs X0 X1``  after the XML, print the network's output for these
                    raw input values.
``--dot``           print a drawing of the network as Graphviz source
                    instead of the XML.
``--svg FILE``      also write the drawing as SVG to FILE, made by Graphviz's
                    ``dot`` program; without it, the Graphviz source is
                    written beside FILE with the suffix ``.gv``.
"""

import argparse
import os
import sys

from . import vindraconst as C
from .modelengine import ModelEngine

#: (mean, standard deviation) of the raw inputs and of the output
INPUT_STATS = [(170.0, 10.0), (70.0, 15.0)]
OUTPUT_STATS = [(50.0, 5.0)]


def build(record_path=False):
    """Build the demo network; return ``(engine, workshop)``."""
    from .util import graftery as workshop_module

    saved = workshop_module.newfactory
    workshop_module.newfactory = 0 if record_path else 4
    try:
        engine = ModelEngine(name="demo")
        w = workshop_module.graftery(engine)
        w.addLayer("in", 0, 0, activfunc="")             # inputs come with addInput
        w.addLayer("hidden", 1, 3, value=0.0)            # three TANH nodes
        w.addLayer("out", 2, 1, activfunc="LINEAR")
        w.addInput(name="height", connect=True)          # linked to every hidden node
        w.addInput(name="weight", connect=True)
        w.connectLayer(2, withBias=1, named=1)           # hidden -> out, with a bias link
        engine.action = C.MA_REINIT_MODEL                # fixed start weights
        w.setOutputParams("size", "LINEAR")
        w.normalizeInputs(INPUT_STATS, addlayer=True)    # (x - mean) / deviation
        w.normalizeOutputs(OUTPUT_STATS, addlayer=True)  # y * deviation + mean
        return engine, w
    finally:
        workshop_module.newfactory = saved


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="vindra-demo",
        description="Build a small network through the model workshop and print its XML, "
                    "or draw it.")
    parser.add_argument("--record-path", action="store_true",
                        help="build through edit records instead of the main model")
    shown = parser.add_mutually_exclusive_group()
    shown.add_argument("--inputs", nargs=2, type=float, metavar=("X0", "X1"),
                       help="print the network's output for these input values")
    shown.add_argument("--dot", action="store_true",
                       help="print the network as Graphviz source instead of the XML")
    parser.add_argument("--svg", metavar="FILE",
                        help="write a drawing of the network as SVG (Graphviz's dot program), "
                             "or its Graphviz source to FILE.gv without it")
    args = parser.parse_args(argv)
    engine, workshop = build(record_path=args.record_path)
    if args.svg or args.dot:
        from . import modeldraw

        source = modeldraw.to_dot(engine)
    if args.svg:
        if modeldraw.dot_program():
            with open(args.svg, "w", encoding="utf-8") as f:
                f.write(modeldraw.to_svg(source))
        else:
            gv = os.path.splitext(args.svg)[0] + ".gv"
            with open(gv, "w", encoding="utf-8") as f:
                f.write(source)
            print("vindra-demo: Graphviz's dot program is not installed; wrote the Graphviz source to %s "
                  "(render it with: dot -Tsvg %s -o %s)" % (gv, gv, args.svg), file=sys.stderr)
    if args.dot:
        sys.stdout.write(source)
        return 0
    sys.stdout.write(workshop.modelXML())
    if args.inputs:
        print("outputs for %r: %r" % (args.inputs, engine.evaluate(args.inputs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
