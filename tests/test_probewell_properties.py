"""Random calls of the three inspection functions against the plain-Python
transcription (pyprobewell): random files, random and hostile arguments,
positional and keyword forms, a file-type library, spreadsheet helpers and an
open() that answer as drawn or fail.  Both must make the same calls and
truth tests, print the same, and give the same result or raise the same
exception class.
"""
import contextlib
import os
import pathlib

import pytest

from recording import show

hypothesis = pytest.importorskip('hypothesis')
from hypothesis import given, note, strategies as st  # noqa: E402

import pyprobewell  # noqa: E402

pw = pytest.importorskip('tarsel.vindra.datareader.probewell')

FUNCS = {'getfiletype': ['filename'], 'getDataFileRanges': ['filename', 'ftype'],
         'inspectFile': ['filename', 'ftype', 'range', 'forceTitles']}
MISSING = object()


class Hostile(Exception):
    """Raised by the drawn objects and stand-ins."""


class Events(list):
    def add(self, text):
        self.append(text)


class Obj:
    """An argument object: its truth value (logged) and, when drawn so, one
    operation that raises."""

    def __init__(self, log, label, truth=True, raises=None):
        self.__dict__.update(log=log, label=label, truth=truth, raises=raises)

    def _hit(self, op):
        self.log.add('%s %s' % (op, self.label))
        if self.raises == op:
            raise Hostile(op)

    def __bool__(self):
        self._hit('bool')
        return self.truth

    def __eq__(self, other):
        self._hit('eq')
        return NotImplemented

    def __ne__(self, other):
        self._hit('ne')
        return NotImplemented

    def __hash__(self):
        return 1

    def __len__(self):
        self._hit('len')
        return 0

    def __iter__(self):
        self._hit('iter')
        return iter(())

    def __getitem__(self, key):
        self._hit('getitem')
        raise IndexError(key)

    def __float__(self):
        self._hit('float')
        return 1.0

    def __index__(self):
        self._hit('index')
        return 1 << 40            # never a real file descriptor

    def __fspath__(self):
        self._hit('fspath')
        return self.label

    def __repr__(self):
        return '<%s>' % self.label

    def __format__(self, spec):
        self._hit('format')
        return self.label


OPS = ['bool', 'eq', 'ne', 'len', 'iter', 'getitem', 'float', 'index', 'fspath', 'format']


# --- what may be drawn ------------------------------------------------------------

PIECES = [b'a', b';', b'\t', b'\n', b'\r', b'\r\n', b' ', b'1', b'2.5', b'-', b'e9', b'nan',
          b'\xc3\xa9', b'\xe2\x82\xac', b'\xf0\x9f\x98\x80', b'\xef\xbb\xbf', b'\x00'] * 3 + [b'\xff', b'\xc3']
contents = st.tuples(st.sampled_from([b'', b'', b'\xef\xbb\xbf', b'a;b\n', b'1\t2\n', b'1;2;3', b'a\tb']),
                     st.lists(st.sampled_from(PIECES), max_size=40)).map(lambda t: t[0] + b''.join(t[1]))
texts = st.text(st.characters(blacklist_categories=('Cs',)), max_size=8)
obj = st.builds(lambda truth, raises: ('obj', truth, raises), st.booleans(),
                st.sampled_from([None] * 4 + OPS))
plain = st.one_of(st.sampled_from([('v', None), ('v', 0), ('v', False), ('v', True), ('v', 1),
                                   ('v', ''), ('v', []), ('v', 0.0), ('v', -1), ('v', 1 << 70)]),
                  texts.map(lambda t: ('v', t)))
FTYPES = ['', 'csv', 'txt', 'xls', 'xlsx', 'unknown', 'ods', 'unknown application', 'unknown spreadsheet']
filenames = st.one_of(st.sampled_from([('file',)] * 6 + [('bytes',), ('path',), ('missing',), ('dir',)]),
                      st.sampled_from([('file',)] * 6 + [('bytes',), ('path',), ('missing',), ('dir',)]),
                      texts.map(lambda t: ('v', t + '.csv')), obj,
                      # never a small integer: open() takes it for a file descriptor
                      st.sampled_from([('v', None), ('v', ''), ('v', 0.0), ('v', -1), ('v', 1 << 70), ('v', [])]))
ftypes = st.one_of(st.sampled_from(FTYPES).map(lambda t: ('v', t)),
                   st.sampled_from(['csv', 'txt', '']).map(lambda t: ('v', t)),
                   st.sampled_from(['csv', 'txt', '']).map(lambda t: ('v', t)), obj, plain)
ranges = st.one_of(st.sampled_from([('v', ''), ('v', 'R9'), ('v', None)]), obj)
forces = st.sampled_from([('v', False), ('v', True)])
forces = st.one_of(forces, forces, plain, obj)
MIMES = ['text/plain', 'text/csv', 'application/vnd.ms-excel',
         'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
         'application/vnd.oasis.opendocument.spreadsheet', 'application/vnd', 'application',
         'application/pdf', 'image/png', '']
answers = st.one_of(st.sampled_from(MIMES).map(lambda m: ('v', m)), st.sampled_from(MIMES).map(lambda m: ('v', m)),
                    st.just(('raise',)), obj)
range_lists = st.one_of(st.lists(st.one_of(st.sampled_from(['R1', 'R2', '']).map(lambda r: ('v', r)), obj),
                                 max_size=3).map(lambda items: ('list',) + tuple(items)),
                        st.just(('v', None)), st.just(('raise',)), obj)
analyses = st.one_of(st.just(('analysis', 3)), st.just(('analysis', 0)), st.just(('v', 5)),
                     st.just(('raise',)))


@st.composite
def call(draw):
    name = draw(st.sampled_from(['getfiletype', 'getDataFileRanges'] + ['inspectFile'] * 3))
    params = FUNCS[name]
    values = {'filename': filenames, 'ftype': ftypes, 'range': ranges, 'forceTitles': forces}
    args, kwargs = [], {}
    positional = True
    for i, p in enumerate(params):
        how = draw(st.sampled_from(['pos', 'kw'] + (['omit'] if i else [])))
        if how == 'omit':
            positional = False
            continue
        v = draw(values[p])
        if how == 'pos' and positional:
            args.append(v)
        else:
            positional = False
            kwargs[p] = v
    return name, tuple(args), kwargs


@st.composite
def scenario(draw):
    world = dict(
        content=draw(contents),
        komagic=draw(st.one_of(st.sampled_from([('v', False)] * 4 + [('v', True)]), obj)),
        mime=draw(answers),
        ranges=draw(range_lists),
        analysis=draw(analyses),
        open=draw(st.sampled_from(['builtin', 'builtin', 'logged', 'failing-close'])),
        simple=draw(st.sampled_from([('v', ('txt', 'csv'))] * 6 + [('v', ['csv']), ('v', 'xcsv'), ('obj', True, 'iter')])),
    )
    return world, draw(st.lists(call(), min_size=1, max_size=2))


# --- one run ------------------------------------------------------------------------


class LoggedFile:
    """A file as open() gives it, with every use logged."""

    def __init__(self, log, f, fail_close):
        self.log, self.f, self.fail_close = log, f, fail_close

    def readline(self):
        line = self.f.readline()
        self.log.add('readline %r' % line)
        return line

    def __iter__(self):
        self.log.add('iter file')
        return self

    def __next__(self):
        line = next(self.f)
        self.log.add('next %r' % line)
        return line

    def close(self):
        self.log.add('close')
        self.f.close()
        if self.fail_close:
            raise Hostile('close')


class World:
    def __init__(self, desc, tmp):
        self.desc = desc
        self.log = Events()
        self.file = tmp / 'data.csv'
        self.file.write_bytes(desc['content'])
        self.tmp = tmp

    def build(self, d):
        kind = d[0]
        if kind == 'v':
            return d[1]
        if kind == 'obj':
            self.labels = getattr(self, 'labels', 0) + 1
            return Obj(self.log, 'o%d' % self.labels, d[1], d[2])
        if kind == 'file':
            return str(self.file)
        if kind == 'bytes':
            return os.fsencode(self.file)
        if kind == 'path':
            return pathlib.Path(self.file)
        if kind == 'missing':
            return str(self.tmp / 'missing.csv')
        if kind == 'dir':
            return str(self.tmp)
        if kind == 'list':
            return [self.build(x) for x in d[1:]]
        if kind == 'analysis':
            return ['range', 7, True][:d[1]]
        raise AssertionError(d)

    def answer(self, what, text):
        self.log.add(text)
        d = self.desc[what]
        if d[0] == 'raise':
            raise Hostile(what)
        return self.build(d)

    def names(self):
        log = self.log

        class magic:
            @staticmethod
            def from_file(filename, mime):
                return self.answer('mime', 'from_file(%s, %r)' % (show(filename), mime))

        def getranges(filename, ftype):
            return self.answer('ranges', 'getranges(%s, %s)' % (show(filename), show(ftype)))

        def analyseRangeData(filename, ftype, arange):
            return self.answer('analysis', 'analyse(%s, %s, %s)' % (show(filename), show(ftype), show(arange)))

        def printer(*args):
            log.add('print %s' % ' '.join(map(str, args)))

        names = dict(magic=magic, getranges=getranges, analyseRangeData=analyseRangeData, print=printer,
                     KOmagic=self.build(self.desc['komagic']), simpleRangeType=self.build(self.desc['simple']))
        how = self.desc['open']
        if how != 'builtin':
            def opener(name, mode):
                log.add('open %s %r' % (show(name), mode))
                return LoggedFile(log, open(name, mode), how == 'failing-close')
            names['open'] = opener
        return names


@contextlib.contextmanager
def patched(mod, names):
    saved = {n: vars(mod).get(n, MISSING) for n in names}
    try:
        for n, v in names.items():
            setattr(mod, n, v)
        yield
    finally:
        for n, v in saved.items():
            if v is MISSING:
                delattr(mod, n)
            else:
                setattr(mod, n, v)


def canon(x):
    if type(x) in (tuple, list):
        return (type(x).__name__, [canon(i) for i in x])
    if type(x) in (str, bytes, int, float, bool, type(None)):
        return (type(x).__name__, repr(x))
    return show(x)


def run(mod, world_desc, calls, tmp):
    w = World(world_desc, tmp)
    out = []
    with patched(mod, w.names()):
        for name, args, kwargs in calls:
            a = [w.build(d) for d in args]
            k = {key: w.build(d) for key, d in kwargs.items()}
            w.log.append('--- ' + name)
            try:
                out.append(('returned', canon(getattr(mod, name)(*a, **k))))
            except Exception as e:
                out.append(('raised', type(e).__name__))
    return w.log, out


@pytest.fixture(scope='module')
def scratch(tmp_path_factory):
    return tmp_path_factory.mktemp('prop')


@given(scenario())
def test_random_calls_agree_with_the_transcription(scratch, case):
    world, calls = case
    py = run(pyprobewell, world, calls, scratch)
    note('transcription: %r' % (py,))
    assert run(pw, world, calls, scratch) == py


@pytest.mark.parametrize('ftype', ['ods', 'unknown', 'unknown application', 'mine'])
def test_force_titles_comes_back_untested_for_other_types(ftype, capsys):
    log = Events()
    force = Obj(log, 'force', raises='bool')
    assert pw.inspectFile('x.ods', ftype, '', force) == (ftype, 0, force, [])
    assert pyprobewell.inspectFile('x.ods', ftype, '', force) == (ftype, 0, force, [])
    assert log == []


@given(contents, st.sampled_from(['csv', 'txt']), st.one_of(forces, obj),
       st.sampled_from(['builtin', 'logged', 'failing-close']), st.sampled_from(['file', 'bytes', 'path']))
def test_separated_text_agrees_with_the_transcription(scratch, content, ftype, force, how, kind):
    world = dict(content=content, komagic=('v', False), mime=('v', 'text/plain'), ranges=('v', None),
                 analysis=('v', None), open=how, simple=('v', ('txt', 'csv')))
    calls = [('inspectFile', ((kind,), ('v', ftype), ('v', ''), force), {}), ('getfiletype', ((kind,),), {})]
    py = run(pyprobewell, world, calls, scratch)
    note('transcription: %r' % (py,))
    assert run(pw, world, calls, scratch) == py


def test_title_test_comes_before_a_later_decode_error(tmp_path):
    path = tmp_path / 'late.csv'
    path.write_bytes(b'a;b\n1;2\n\xc3')
    log = Events()
    force = Obj(log, 'force', raises='bool')
    with pytest.raises(Hostile):
        pyprobewell.inspectFile(str(path), 'csv', '', force)
    with pytest.raises(Hostile):
        pw.inspectFile(os.open(str(path), os.O_RDONLY), 'csv', '', force)    # through open()
    with pytest.raises(Hostile):
        pw.inspectFile(str(path), 'csv', '', force)


# open() decodes in reads of 8192 bytes; its first readline reads until the
# decoded text holds a line end.  Each case: the file, and whether open() hands
# out the first line (and so runs the title test) before the decode error.
K = 8192
BOM = b'\xef\xbb\xbf'
LATE_ERRORS = [
    (b'a;b\n1;2\n\xc3', True),                                   # cut short at the end, after a line end
    (b'a;b\n1;2\n\xc3x', False),                                 # invalid in the first read
    (b'a;b\n' + b'x' * (K - 5) + b'\xff', False),                # bad byte in the last byte of the first read
    (b'a;b\n' + b'x' * (K - 4) + b'\xff', True),                 # bad byte opens the second read
    (b'h' * (K + 10) + b'\n\xff', False),                        # first line longer than a read
    (b'h' * (K + 10) + b'\n' + b'x' * K + b'\xff', True),
    (b'a' * (K - 1) + b'\r\xff', False),                         # '\r' ends the first read: held back
    (b'a' * (K - 1) + b'\r' + b'x' * K + b'\xff', True),
    (b'a' * (K - 2) + b'\rx\xff', True),                         # '\r' one before the end: not held
    (b'a' * (K - 2) + b'\r\xc3\xa9\xff', False),                 # '\r' then a character cut by the read's end
    (b'a' * (K - 3) + b'\r\xc3\xa9\xff', True),
    (b'a;b\n' + b'x' * (K - 5) + b'\xe2(', True),                # sequence straddling the boundary, refused in read 2
    (b'a;b\n' + b'x' * (K - 6) + b'\xe2(', False),
    (b'a;b\n' + b'x' * (K - 6) + b'\xe2\x82\xac\xff', True),     # valid character straddling, bad byte after
    (b'a;b\n1\xc3', True),                                       # cut short at the end, no final line end
    (b'a;b\xc3', False),                                         # ... inside the first line
    (b'a' * (K - 1) + b'\r\xc3', False),                         # held '\r', then only the cut sequence
    (b'a' * (K - 1) + b'\rx\xc3', True),
    (b'a' * (K - 1) + b'\r\xf0\x9f', False),
    (b'a' * (K - 2) + b'\r\xf0\x9f\x98', False),                 # the cut sequence starts in the first read
    (BOM + b'a' * (K - 4) + b'\n\xff', True),                    # byte-order mark: reads count it
    (BOM + b'a' * (K - 4) + b'\r\xff', False),
    (BOM + b'a;b\r\n\xc3', True),
    (b'a;b\n\xed\xa0', True),                                    # half a surrogate: kept for the next read
    (b'a;b\n\xed\xa0x', False),
    (b'a;b\n' + b'x' * (K - 6) + b'\xed\xa0\x80', True),
    (b'a;b\n' + b'x' * (K - 7) + b'\xed\xa0\x80', False),
    (b'a;b\n' + b'x' * 58 + b'\xed\xa0', True),                  # ... at the end of a 64-byte block
    (b'a;b\n' + b'x' * 58 + b'\xed\xa0x', False),
    (b'\n\xc3', True),                                           # an empty first line
]


@pytest.mark.parametrize('data, first_line_first', LATE_ERRORS, ids=range(len(LATE_ERRORS)))
def test_decode_error_comes_where_open_meets_it(tmp_path, data, first_line_first):
    path = str(tmp_path / 'f.csv')
    with open(path, 'wb') as f:
        f.write(data)

    def effects(inspect, raises):
        """The exception class and the truth tests of forceTitles before it."""
        log = Events()
        with pytest.raises(Exception) as info:
            inspect(Obj(log, 'force', truth=False, raises=raises))
        return info.type, log

    for raises in (None, 'bool'):
        expected = effects(lambda force: pw.inspectFile(os.open(path, os.O_RDONLY), 'csv', '', force), raises)
        assert expected == ((Hostile if raises else UnicodeDecodeError, ['bool force']) if first_line_first
                            else (UnicodeDecodeError, []))
        assert effects(lambda force: pyprobewell.inspectFile(path, 'csv', '', force), raises) == expected
        assert effects(lambda force: pw.inspectFile(path, 'csv', '', force), raises) == expected
        for kernel in pw._kernels():
            for block in (64, 128, 4096):
                assert effects(lambda force: pw._inspect_native(path, 'csv', force, kernel, block),
                               raises) == expected, (kernel, block)
