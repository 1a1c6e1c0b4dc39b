"""Coverage-guided fuzzing of the native text reading (atheris).

Each input becomes a file: a prefix chosen by the input puts its bytes just
before, across or after the reader's first block boundary (1 MiB), so that
the fuzzer's mutations meet the boundary.  The native reading with every
kernel this processor runs, and inspectFile on the path, must give what
the plain-Python transcription gives reading through open(): the same
result, or the same exception class.  Any difference is a crash.

Run (see fuzz/README.md):
    python fuzz/fuzz_reader.py -max_total_time=300 [corpus folder ...]
"""
import os
import sys
import tempfile

import atheris  # noqa: E402



HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests'))

# The oracle's branches guide the fuzzer too (the only guide when the module
# is not built for fuzzing).
with atheris.instrument_imports():
    from tarsel.vindra.datareader import probewell
    import pyprobewell

BLOCK = 1 << 20
KERNELS = probewell._kernels()
PATH = os.path.join(tempfile.mkdtemp(prefix='fuzz-reader-'), 'input.csv')
# Offsets of the input from the block boundary; the prefix is plain data lines.
SHIFTS = [None, -64, -8, -3, -2, -1, 0, 1, 2, 63]


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:  # noqa: BLE001 - compared by class
        return type(e)


def expected(path, ftype, force):
    return outcome(pyprobewell._inspect_text, lambda n, m: open(n, m, encoding='utf-8'), path, ftype, force, [])


def TestOneInput(data):
    if len(data) < 2:
        return
    shift = SHIFTS[data[0] % len(SHIFTS)]
    ftype = 'txt' if data[1] & 1 else 'csv'
    force = bool(data[1] & 2)
    body = data[2:]
    prefix = b''
    if shift is not None:
        size = BLOCK + shift
        line = b'1;2\t3;' + b'7' * 1000 + b'\n'     # few lines: the oracle reads them one by one
        prefix = (line * (size // len(line) + 1))[:size]
        if data[1] & 4:
            prefix = b'x' * size          # one line longer than the block
    with open(PATH, 'wb') as f:
        f.write(prefix + body)
    want = expected(PATH, ftype, force)
    got = outcome(probewell.inspectFile, PATH, ftype, '', force)
    if got != want:
        raise AssertionError('inspectFile: %r != %r' % (got, want))
    for kernel in KERNELS:
        got = outcome(probewell._inspect_native, PATH, ftype, force, kernel)
        if got != want:
            raise AssertionError('kernel %s: %r != %r' % (kernel, got, want))


def main():
    import locale
    if locale.getpreferredencoding(False).lower().replace('_', '-') not in ('utf-8', 'utf8'):
        sys.exit('the default text encoding is not UTF-8: the native reading would not run (try PYTHONUTF8=1)')
    for arg in sys.argv[1:]:
        if not arg.startswith('-') and not os.path.exists(arg):
            os.makedirs(arg)          # a corpus folder for the first run
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()


if __name__ == '__main__':
    main()
