"""The native reading of separated text at its real block size, on generated
and mutated files, against reading through open().

Each case starts from real data (the corpus's text files when the corpus is
there, fixtures of ours otherwise) grown past a few block boundaries, then
mutated right at those boundaries: line breaks and multi-byte characters cut
in two, invalid UTF-8, NUL bytes, a lone carriage return, a line longer than a
block, a first line across a boundary, no final line break, a sequence cut
short at the end.  Every kernel this processor runs must give what the
transcription gives reading through open(), and so must inspectFile on the
path and on an open file descriptor (which goes through open() itself):
the same result, or the same exception class.

The number of cases is fixed for CI; VINDRA_FUZZ_CASES asks for more.
"""
import os
import random

import pytest

from probewell_helpers import CORPUS, corpus_files, needs_utf8_default, outcome, reference_text

pw = pytest.importorskip('tarsel.vindra.datareader.probewell')

pytestmark = needs_utf8_default

BLOCK = 1 << 20          # the reader's block size
CASES = int(os.environ.get('VINDRA_FUZZ_CASES', '24'))

FIXTURES = [
    'name;price;date\n' + ''.join('item%d;%d,%02d;2024-01-%02d\n' % (i, i, i % 100, i % 28 + 1) for i in range(400)),
    'a\tb\tc\r\n' + '1\t2.5\t-3e4\r\n' * 300,
    '1;2;3\n' + ''.join('%d;%r;%s\n' % (i, i / 7, 'é€😀'[i % 3]) for i in range(500)),
    '\ufeffcolonne;été\r' + 'x;ÿ\r' * 400,
]
CUTS = [b'\r\n', '€'.encode(), '😀'.encode(), 'é'.encode(), '\ufeff'.encode()]
BAD = [b'\x80', b'\xc0\x80', b'\xed\xa0\x80', b'\xf4\x90\x80\x80', b'\xff', b'\xe2\x82', b'\xf0\x9f\x98']


def seeds():
    out = [f.encode('utf-8') for f in FIXTURES]
    for name in corpus_files('text/'):
        data = (CORPUS / name).read_bytes()
        try:
            data.decode('utf-8')
        except UnicodeDecodeError:
            continue        # undecodable from the start: nothing past the first fault is read
        if data:
            out.append(data)
    return out


SEEDS = seeds()


def grow(rng, seed, blocks):
    """The seed repeated past `blocks` block boundaries."""
    size = blocks * BLOCK + rng.randrange(-4096, 4096)
    reps = size // len(seed) + 1
    return bytearray((seed * reps)[:max(size, 1)])


def mutate(rng, data):
    """A few mutations, each at or near a block boundary."""
    boundaries = [k * BLOCK for k in range(1, len(data) // BLOCK + 1)] or [len(data) // 2]
    invalid = rng.random() < 0.3     # most cases stay valid, so that their counts are compared
    for _ in range(rng.randrange(1, 5)):
        at = rng.choice(boundaries) + rng.randrange(-6, 7)
        at = max(0, min(at, len(data)))
        kind = rng.randrange(9)
        if kind in (1, 7) and not invalid:
            kind = 8
        if kind == 0:                      # a line break or character cut by the boundary
            piece = rng.choice(CUTS)
            split = rng.randrange(1, len(piece)) if len(piece) > 1 else 0
            data[at - split:at - split] = piece
        elif kind == 1:
            data[at:at] = rng.choice(BAD)
        elif kind == 2:
            data[at:at] = b'\x00' * rng.randrange(1, 4)
        elif kind == 3:
            data[at:at] = b'\r'
        elif kind == 4:                    # a line longer than a block
            data[at:at] = b'z' * (BLOCK + rng.randrange(-64, 64))
        elif kind == 5:                    # the first line runs across the first boundary
            data[:0] = b'h;' * (BLOCK // 2 + rng.randrange(-3, 3)) + b'\n'
        elif kind == 6:                    # no final line break
            while data and data[-1:] in (b'\n', b'\r'):
                del data[-1:]
        elif kind == 7:                    # a sequence cut short at the very end
            data += rng.choice(CUTS[1:])[:-1]
        else:
            data[at:at] = b'\n' * rng.randrange(1, 3) + b'\r\n'
    return bytes(data)


def check(path, ftype, force):
    expected = outcome(reference_text, path, ftype, force, 'utf-8')
    fd = os.open(path, os.O_RDONLY)
    assert outcome(pw.inspectFile, fd, ftype, '', force) == expected, 'open() path'
    assert outcome(pw.inspectFile, path, ftype, '', force) == expected, 'inspectFile'
    for kernel in pw._kernels():
        assert outcome(pw._inspect_native, path, ftype, force, kernel) == expected, kernel
    return expected


@pytest.mark.parametrize('case', range(CASES))
def test_mutated_files_read_alike(tmp_path, case):
    rng = random.Random(case)
    seed = SEEDS[case % len(SEEDS)]
    data = mutate(rng, grow(rng, seed, rng.choice([1, 1, 2, 3])))
    path = str(tmp_path / 'f.csv')
    with open(path, 'wb') as f:
        f.write(data)
    check(path, rng.choice(['csv', 'txt']), rng.random() < 0.3)


def test_every_offset_of_a_cut_around_the_first_boundary(tmp_path):
    """Each piece that can be cut ends exactly at, one before and one past the
    block's end, in a file of two blocks."""
    path = str(tmp_path / 'f.csv')
    for piece in CUTS + BAD:
        for end in range(BLOCK - len(piece) - 1, BLOCK + 2):
            data = b'1;2\n' + b'a' * (end - len(piece) - 4) + piece + b'\n' + b'3;4\n' * 64
            with open(path, 'wb') as f:
                f.write(data)
            check(path, 'csv', False)
