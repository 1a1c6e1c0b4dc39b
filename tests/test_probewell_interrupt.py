"""The title test under signals, and what it truth-tests.

A signal handler must never run inside a field's conversion (where its
exception would be taken for "not a number" and lost); the loops over the
fields let handlers run every few thousand fields, and whatever a handler
raises ends the call with the file closed.
"""

import os
import random
import signal
import time

import pytest

from probewell_helpers import needs_utf8_default

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")

FIELDS = 1_000_000  # a first line of about 4 MB


def open_fds():
    return len(os.listdir("/proc/self/fd"))


@pytest.fixture(scope="module")
def first_lines(tmp_path_factory):
    d = tmp_path_factory.mktemp("interrupt")
    paths = {}
    for kind, field in (("text", "abc"), ("numeric", "1.5")):
        p = d / (kind + ".csv")
        with open(p, "w", encoding="utf-8") as f:
            f.write(";".join([field] * FIELDS) + "\n1;2\n")
        paths[kind] = str(p)
    return paths


def timed_call(name, force, delay=None):
    """inspectFile with a signal raising KeyboardInterrupt after `delay`
    seconds of processor time: what it gave and the processor time it took.
    Processor time, not wall time, keeps the measure clear of the machine's load."""
    previous = signal.signal(signal.SIGPROF, signal.default_int_handler)
    start = time.process_time()
    try:
        if delay is not None:
            signal.setitimer(signal.ITIMER_PROF, delay)
        try:
            got = pw.inspectFile(name, "csv", "", force)
        except KeyboardInterrupt:
            got = KeyboardInterrupt
        return got, time.process_time() - start
    finally:
        signal.setitimer(signal.ITIMER_PROF, 0)
        signal.signal(signal.SIGPROF, previous)


@needs_utf8_default
@pytest.mark.parametrize("path", ["native", "open"])
@pytest.mark.parametrize("kind, force", [("text", False), ("numeric", False), ("text", True)])
def test_interrupt_on_a_long_first_line(first_lines, kind, force, path):
    def name():
        return first_lines[kind] if path == "native" else os.open(first_lines[kind], os.O_RDONLY)

    result, first = timed_call(name(), force)
    assert result[:3] == ("csv", 1, True) if force or kind == "text" else result[:3] == ("csv", 2, False)
    # The KeyboardInterrupt must arrive before the call would have ended.  On
    # a loaded machine one interrupted call can take longer than a quiet
    # uninterrupted one, so a miss is measured again; a reading that does not
    # look for signals misses every time.
    times = []
    for _ in range(3):
        whole = min(first, timed_call(name(), force)[1])  # the first call also grows the process
        fds = open_fds()
        got, elapsed = timed_call(name(), force, whole / 5)
        assert got is KeyboardInterrupt
        assert open_fds() == fds
        times.append((elapsed, whole))
        if elapsed < whole:
            break
        first = whole
    else:
        pytest.fail("interrupted calls took as long as whole ones: %r" % times)


class CountedTruth:
    def __init__(self, value=False):
        self.value = value
        self.calls = 0

    def __bool__(self):
        self.calls += 1
        return self.value


@pytest.mark.parametrize("ftype", ["ods", "unknown", "unknown application", "my own", 7])
def test_force_titles_untouched_by_other_types(ftype, capsys):
    flag = CountedTruth()
    result = pw.inspectFile("/no/such/file", ftype, "", flag)
    assert result == (ftype, 0, flag, []) and result[2] is flag
    assert flag.calls == 0

    class NoTruth:
        def __bool__(self):
            raise ZeroDivisionError

    refusing = NoTruth()
    assert pw.inspectFile("/no/such/file", ftype, "", refusing) == (ftype, 0, refusing, [])
    capsys.readouterr()


@pytest.mark.parametrize(
    "content, calls, expected",
    [
        ("1;2\n3;4\n", 3, 2),  # before the conversions, before the titles, after closing
        ("a;2\n3;4\n", 1, 1),  # titles found: only the caller's object before the conversions
        ("", 1, 0),  # no first line: only after closing
    ],
)
def test_force_titles_truth_tests_of_separated_text(tmp_path, content, calls, expected):
    path = tmp_path / "t.csv"
    path.write_text(content)
    for name in (str(path), os.open(path, os.O_RDONLY)):
        flag = CountedTruth()
        result = pw.inspectFile(name, "csv", "", flag)
        assert flag.calls == calls
        assert result[1] == expected


FLOAT_CASES = [
    "1", "-1", "+1.5", "1.", ".5", ".", "-", "+", "", "1e5", "1E-5", "1e", "1e+", "1e500", "-1e-500",
    "1_000", "1__000", "_1", "1_", "1_.5", "1._5", "1.5_0", "1e1_0", "1e_10", "0x10", "0b1", "1j",
    "inf", "-Inf", "+INFINITY", "infinit", "infinityx", "nan", "-NaN", "nan(1)", "nana", "in", "i",
    "\u0661\u0662", "\u0661.\u0662", "\uff11", "\u00b2", "\u2155", "1\u00a02", "1\u20072", "1\x002",
    "1\x1c", "1\x7f", "\x7f", "1\u2028", "12\u0301", "\U0001d7ce", "٣_٣", "1 _0", "1_ 0",
    "1" * 400, "0." + "0" * 400 + "1", "9" * 400 + "e-400",
]


@pytest.mark.parametrize("path", ["native", "open"])
def test_numbers_are_those_float_accepts(tmp_path, path):
    rng = random.Random(11)
    alphabet = "0123456789_.eE+-infatyINFATY \u0661\u00a0\u2007x"
    cases = FLOAT_CASES + ["".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 9))) for _ in range(200)]
    file = tmp_path / "one.csv"
    for field in cases:
        try:
            float(field.strip())
            number = True
        except ValueError:
            number = False
        file.write_text(field + "\n", encoding="utf-8")
        if path == "native":
            got = pw._inspect_native(str(file), "csv")
        else:
            got = pw.inspectFile(os.open(file, os.O_RDONLY), "csv")
        assert got[2] is (not number), repr(field)
