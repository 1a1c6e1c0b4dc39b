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
                    written beside FILE with the suffix ``.gv``.  With
                    ``--svg -`` the SVG goes to standard output instead of
                    the XML.
``--version``       print the version.

A file or output that cannot be written, or a bad value, gives a message on
standard error and the exit status 1 (2 for a bad command line).
"""

import argparse
import math
import os
import sys

from . import vindraconst as C
from .cliutil import OutputError, VersionAction, quiet_broken_pipe, write_stdout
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


def _finite(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("{0!r} is not a number".format(text.strip())) from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError("{0!r} is not a finite number".format(text.strip()))
    return value


def _numbers_taken_as_values(argv):
    """The command line with the values of --inputs that start with a minus
    (-6e1, -0.5) marked as values: argparse would take "-6e1" for an option.
    A leading blank does it; float() passes over it."""
    argv = list(argv)
    for k, arg in enumerate(argv):
        if arg == "--":
            break
        if len(arg) > 2 and "--inputs".startswith(arg):  # argparse takes a prefix of the option
            for v in range(k + 1, min(k + 3, len(argv))):
                try:
                    float(argv[v])
                except ValueError:
                    continue
                if argv[v].startswith("-"):
                    argv[v] = " " + argv[v]
    return argv


def parser():
    p = argparse.ArgumentParser(
        prog="vindra-demo",
        description="Build a small network through the model workshop and print its XML, "
                    "or draw it.")
    p.add_argument("--record-path", action="store_true",
                   help="build through edit records instead of the main model")
    shown = p.add_mutually_exclusive_group()
    shown.add_argument("--inputs", nargs=2, type=_finite, metavar=("X0", "X1"),
                       help="print the network's output for these input values")
    shown.add_argument("--dot", action="store_true",
                       help="print the network as Graphviz source instead of the XML")
    p.add_argument("--svg", metavar="FILE",
                   help="write a drawing of the network as SVG (Graphviz's dot program) to FILE, "
                        "or to standard output instead of the XML with -; without dot, its "
                        "Graphviz source to FILE.gv")
    p.add_argument("--version", action=VersionAction)
    return p


class Failure(Exception):
    """What stops the demo, said in one line."""


def _write_file(path, text):
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    except OSError as exc:
        raise Failure("cannot write {0}: {1}".format(path, exc.strerror or exc)) from None


def _drawing(engine, target):
    """Write the drawing to `target` ("-": return it for standard output)."""
    from . import modeldraw

    source = modeldraw.to_dot(engine)
    if not modeldraw.dot_program():
        if target == "-":
            raise Failure("Graphviz's dot program is not installed: no SVG to write (--dot prints the "
                          "Graphviz source)")
        gv = os.path.splitext(target)[0] + ".gv"
        _write_file(gv, source)
        print("vindra-demo: Graphviz's dot program is not installed; wrote the Graphviz source to %s "
              "(render it with: dot -Tsvg %s -o %s)" % (gv, gv, target), file=sys.stderr)
        return None
    try:
        svg = modeldraw.to_svg(source)
    except (OSError, RuntimeError) as exc:
        raise Failure("cannot draw the network: {0}".format(exc)) from None
    if target == "-":
        return svg
    _write_file(target, svg)
    return None


def _output(args):
    """What the demo prints on standard output."""
    engine, workshop = build(record_path=args.record_path)
    svg = _drawing(engine, args.svg) if args.svg else None
    if svg is not None:
        return svg
    if args.dot:
        from . import modeldraw

        return modeldraw.to_dot(engine)
    text = workshop.modelXML()
    if args.inputs:
        text += "outputs for %r: %r\n" % (args.inputs, engine.evaluate(args.inputs))
    return text


def main(argv=None):
    p = parser()
    args = p.parse_args(_numbers_taken_as_values(sys.argv[1:] if argv is None else argv))
    if args.svg == "-" and (args.dot or args.inputs):
        p.error("--svg - writes the drawing to standard output: it does not go with --dot or --inputs")
    try:
        write_stdout(_output(args))
    except Failure as exc:
        print("vindra-demo: {0}".format(exc), file=sys.stderr)
        return 1
    except OutputError as exc:
        print("vindra-demo: cannot write the output: {0}".format(exc), file=sys.stderr)
        return 1
    except BrokenPipeError:
        quiet_broken_pipe()  # the reader went away (`vindra-demo | head`)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
