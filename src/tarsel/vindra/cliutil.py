"""What the package's commands share: ``--version``, and writing their output
with a message instead of a traceback when it cannot be written."""

import argparse
import os
import sys


class VersionAction(argparse.Action):
    """``--version``: the installed distribution's version, looked up only when
    asked (reading the package metadata costs more than the command's own
    imports)."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest=dest, default=default, nargs=0,
                         help=help or "print the version and exit")

    def __call__(self, parser, namespace, values, option_string=None):
        try:
            from tarsel import vindra

            version = vindra.__version__
        except Exception as exc:  # noqa: BLE001 - a source tree that was never installed
            parser.exit(1, "{0}: the version is unknown: {1}\n".format(parser.prog, exc))
        try:
            write_stdout("{0} {1}\n".format(parser.prog, version))
        except OutputError as exc:
            parser.exit(1, "{0}: cannot write the output: {1}\n".format(parser.prog, exc))
        parser.exit(0)


class OutputError(Exception):
    """Standard output (or a file the command writes) could not be written."""


def write_stdout(text):
    """Write text to standard output and flush it; OutputError when that fails.
    A reader that went away (``| head``) is not an error: BrokenPipeError
    passes through for the caller to end quietly."""
    stream = sys.stdout
    if stream is None:
        raise OutputError("standard output is closed")
    try:
        stream.write(text)
        stream.flush()
    except BrokenPipeError:
        raise
    except OSError as exc:
        _discard_stdout()
        raise OutputError(exc.strerror or str(exc)) from None


def _discard_stdout():
    """Point standard output's file descriptor at the null device, so that
    what is still buffered goes nowhere instead of failing again at exit."""
    try:
        fd = sys.stdout.fileno()
    except (AttributeError, OSError, ValueError):
        return  # not a real file (a test's capture, say): nothing is flushed at exit
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, fd)
    finally:
        os.close(devnull)


def quiet_broken_pipe():
    """After a BrokenPipeError on standard output: say nothing more, also not at exit."""
    _discard_stdout()
