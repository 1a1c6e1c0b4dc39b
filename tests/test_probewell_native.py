"""The native reading of separated text against line-by-line reading through open().

Three readings are compared on each input: inspectFile on a path (native when
the default encoding is UTF-8), inspectFile on an open file descriptor (which
always goes through open()), and a plain-Python transcription.  The native
reading is also run with each scan kernel this processor has and with small
block sizes, so that every block and vector boundary is crossed.
"""

from __future__ import annotations

import os
import pathlib
import random
import sys
import tempfile

import pytest

from probewell_helpers import (
    CORPUS,
    DATA,
    SAMPLE_TEXT,
    SAMPLES,
    corpus_files,
    needs_corpus,
    needs_utf8_default,
    outcome,
    reference_text,
    run_python,
)

pw = pytest.importorskip("tarsel.vindra.datareader.probewell")

pytestmark = needs_utf8_default

KERNELS = pw._kernels()
BLOCKS = (64, 128, 4096, 0)  # 0: the default block size


def native(path, ftype, force=False, kernel=None, block=0):
    if block:
        return outcome(pw._inspect_native, path, ftype, force, kernel, block)
    return outcome(pw._inspect_native, path, ftype, force, kernel)


def via_open(path, ftype, force=False):
    return outcome(pw.inspectFile, os.open(path, os.O_RDONLY), ftype, "", force)


def check_all_readings(path, ftypes=("csv", "txt"), forces=(False, True), blocks=BLOCKS):
    for ftype in ftypes:
        for force in forces:
            expected = outcome(reference_text, path, ftype, force, "utf-8")
            assert via_open(path, ftype, force) == expected, (path, ftype, force)
            assert outcome(pw.inspectFile, path, ftype, "", force) == expected, (path, ftype, force)
            for kernel in KERNELS:
                for block in blocks:
                    assert native(path, ftype, force, kernel, block) == expected, (path, ftype, force, kernel, block)


@pytest.fixture
def write(tmp_path):
    counter = iter(range(10**6))

    def _write(data: bytes, name=None):
        p = tmp_path / (name or "f{0}.csv".format(next(counter)))
        p.write_bytes(data)
        return str(p)

    return _write


# --- sample files and corpus ---------------------------------------------------


@pytest.mark.parametrize("name", SAMPLE_TEXT)
def test_sample_text_files_read_alike(name):
    check_all_readings(str(DATA / name), blocks=(64, 0))


@needs_corpus
@pytest.mark.parametrize("name", corpus_files("text/") + corpus_files("other/"))
def test_corpus_text_files_read_alike(name):
    check_all_readings(str(CORPUS / name), blocks=(64, 0))


def check_line_counts(paths):
    # Every file, workbooks included: universal-newline lines of the text.
    for path in paths:
        try:
            with open(path, encoding="utf-8", newline="") as f:
                text = f.read()
        except UnicodeDecodeError:
            assert outcome(pw.inspectFile, path, "csv", "", True) is UnicodeDecodeError, path
            continue
        if text.startswith("\ufeff"):
            text = text[1:]
        count = text.count("\n") + text.count("\r") - text.count("\r\n")
        count += bool(text) and text[-1] not in "\r\n"
        assert pw.inspectFile(path, "csv", "", True)[1] == max(count - 1, 0), path


def test_sample_line_counts_match_a_plain_reading():
    check_line_counts([str(DATA / name) for name in SAMPLES])


@needs_corpus
def test_corpus_line_counts_match_a_plain_reading():
    check_line_counts([str(CORPUS / name) for name in corpus_files()])


# --- generated text --------------------------------------------------------

LINE_END_CASES = [
    b"",
    b"\n",
    b"\r",
    b"\r\n",
    b"\n\n\n",
    b"\r\r\n\n",
    b"a;b\n1;2\n3;4\n",
    b"a;b\r\n1;2\r\n3;4",
    b"a;b\r1;2\r3;4\r",
    b"1;2\r\n3;4\n5;6\r7;8",
    b"1;2\n\r\n\r\n;\n",
    b"1\t2\n3\t4\r\n",
    b"x\t;y\r\n\r\r\n\n",
    b" 1 ; 2 \n",
    b"1;2;\n3;4;\n",
    b"nan;-Infinity;1_000;1.5e3\n",
    b"\xc2\xa01\xc2\xa0;\xd9\xa3\n",  # NBSP around a number, an Arabic-Indic digit
    b"1,5;2,5\n",
    b"\x00;\x00\n\x00\n",
    b"\x0b\x0c\x1c\x1d\x1e\x85;1\n",  # separators that text mode does not split on
    "é;ü;€;😀\r\nñ;ß\n".encode("utf-8"),
    # A line end in every byte, in every byte lane of every vector, for long
    # enough that per-lane counts must be added up before they overflow.
    b"\n" * 70_000,
    b"\r" * 70_000,
    b"\r\n" * 35_000,
    "é\n".encode("utf-8") * 25_000,
]


@pytest.mark.parametrize("data", LINE_END_CASES, ids=range(len(LINE_END_CASES)))
def test_line_end_mixes(write, data):
    check_all_readings(write(data))


BOM = b"\xef\xbb\xbf"


@pytest.mark.parametrize(
    "data, expected",
    [
        (BOM, ("csv", 0, False, [])),
        (BOM + b"\n", ("csv", 0, True, [""])),
        (BOM + b"1;2\n3;4\n", ("csv", 2, False, [])),
        (BOM + b"a;b\n1;2\n", ("csv", 1, True, ["a", "b"])),
        (BOM + BOM + b"1;2\n", ("csv", 0, True, ["\ufeff1", "2"])),  # only the first mark goes
        (b"1;" + BOM + b"2\n", ("csv", 0, True, ["1", "\ufeff2"])),
        (BOM[:2], UnicodeDecodeError),
    ],
)
def test_byte_order_mark(write, data, expected):
    path = write(data)
    assert outcome(pw.inspectFile, path, "csv") == expected
    check_all_readings(path, ftypes=("csv",))


def test_crlf_and_characters_across_block_boundaries(write):
    # Every offset of "\r\n", of a 4-byte character and of the mark's end
    # around the 64- and 128-byte steps and around 1 MiB reads.
    for k in range(58, 134):
        for piece in (b"\r\n", b"\xf0\x9f\x98\x80", b"\r", b"\xe2\x82\xac\r\n"):
            check_all_readings(write(b"x" * k + piece + b"1;2\n" + b"y" * 70), ftypes=("csv",), forces=(False,),
                               blocks=(64, 128))
    mib = 1 << 20
    for k in (mib - 3, mib - 2, mib - 1, mib, mib + 1, mib + 2):
        for prefix in (b"", BOM):
            data = prefix + b"1;2\n" + b"z" * (k - 4) + b"\r\n\r" + b"\n" * 3
            path = write(data)
            check_all_readings(path, ftypes=("csv",), forces=(False,), blocks=(0,))


def test_huge_lines(write):
    big = b"7" * 3_000_000
    check_all_readings(write(big + b";" + big + b"\n1;2\n"), ftypes=("csv",), blocks=(4096, 0))
    check_all_readings(write(b"1;2\n" + b"a" * 3_000_000 + b"\r\n" + b"\xc3\xa9" * 1_000_000), ftypes=("csv",),
                       blocks=(4096, 0))


def test_long_first_line_fields(write):
    # A first line read a stretch at a time gives the fields of one split:
    # separators just before, at and after every stretch boundary, blanks
    # around them, characters of every width, empty fields.
    rng = random.Random(3)
    pieces = ["1", "22", "abc", " 4 ", "", "\u00e9", "\u20ac5", "\U0001f600", "\t", "\u3000", "6.5"]
    for sep in (b";", b"\t"):
        fields = ["".join(rng.choice(pieces) for _ in range(rng.randrange(0, 5))) for _ in range(25_000)]
        line = sep.decode().join(fields).encode("utf-8")
        path = write(line + b"\r\n1;2\n")
        check_all_readings(path, ftypes=("csv" if sep == b";" else "txt",), blocks=(0,))
    for k in (65534, 65535, 65536, 65537):  # one long field ending about the first boundary
        check_all_readings(write(b"x" * k + b";" + b"y" * 70000 + b";\n"), ftypes=("csv",), forces=(True,),
                           blocks=(0,))


INVALID_SEQUENCES = [
    b"\x80",  # stray continuation
    b"\xbf",
    b"\xc0\x80",  # overlong NUL
    b"\xc1\xbf",
    b"\xe0\x80\x80",  # overlong 3-byte
    b"\xe0\x9f\xbf",
    b"\xf0\x80\x80\x80",  # overlong 4-byte
    b"\xf0\x8f\xbf\xbf",
    b"\xed\xa0\x80",  # surrogates
    b"\xed\xbf\xbf",
    b"\xf4\x90\x80\x80",  # beyond U+10FFFF
    b"\xf5\x80\x80\x80",
    b"\xff",
    b"\xfe",
    b"\xc3",  # cut short, then ASCII
    b"\xe2\x82",
    b"\xf0\x9f\x98",
    b"\xc3\xc3\xa9",  # lead after lead
    b"\xe9t\xe9",  # Latin-1
]


@pytest.mark.parametrize("bad", INVALID_SEQUENCES, ids=[b.hex() for b in INVALID_SEQUENCES])
def test_invalid_utf8_anywhere(write, bad):
    paths = [
        write(bad + b";1\n2;3\n"),  # first line
        write(b"a;b\n1;2\n" + bad + b"\n"),  # after the first line
        write(b"a;b\n" + b"1;2\n" * 3000 + bad),  # far down, at the end
    ]
    for k in (61, 62, 63, 64, 65, 126, 127):  # across vector and block boundaries
        paths.append(write(b"a;b\n" + b"c" * (k - 4) + bad + b"\n" + b"d" * 200))
    for path in paths:
        assert outcome(pw.inspectFile, path, "csv") is UnicodeDecodeError, path
        check_all_readings(path, ftypes=("csv",), forces=(False,), blocks=(64, 128, 0))


@pytest.mark.parametrize("tail", [b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98", b"\xf0", b"\xe2"])
def test_sequence_cut_short_at_end_of_file(write, tail):
    for k in (0, 1, 60, 61, 62, 63, 64, 125):
        path = write(b"1;2\n" + b"e" * k + tail)
        with pytest.raises(UnicodeDecodeError) as info:
            pw.inspectFile(path, "csv")
        assert info.value.reason == "unexpected end of data"
        check_all_readings(path, ftypes=("csv",), forces=(False,), blocks=(64, 0))


def test_decode_error_names_the_fault(write):
    with pytest.raises(UnicodeDecodeError) as info:
        pw.inspectFile(write(b"1;2\n" + b"x" * 5000 + b"\xed\xa0\x80\n"), "csv")
    e = info.value
    assert e.encoding == "utf-8"
    assert e.object[e.start:e.end] == b"\xed"
    assert e.reason == "invalid continuation byte"


# open() decodes in reads of 8192 bytes, each handed to the decoder after
# the bytes of a character the read before cut short; its error speaks of
# the bytes it was handed.
K = 8192
DECODE_ERRORS = [
    b"\xff;1\n",  # the first byte
    b"a;b\n1;2\n\xff\n",  # within the first read
    b"1;2\n" * 3000 + b"\xc3\xc3\xa9",  # within the second
    b"a;b\n" + b"x" * (K - 5) + b"\xff",  # the last byte of the first read
    b"a;b\n" + b"x" * (K - 4) + b"\xff",  # the first byte of the second
    b"a;b\n" + b"x" * (K - 5) + b"\xe2(",  # a lead byte kept from the first read, refused in the second
    b"a;b\n" + b"x" * (K - 6) + b"\xe2\x82\xac\xff",  # a character across the boundary, then a bad byte
    b"x" * (2 * K - 1) + b"\xe2\x82\xac" + b"y" * 10 + b"\xff",  # ... in the third read
    b"a" * (K - 1) + b"\r\xff",  # after a '\r' that ends the first read, held back
    b"a" * (K - 1) + b"\r\xc3",  # ... then a sequence the file cuts short
    b"a;b\n" + b"x" * (K - 6) + b"\xe2\x82",  # cut short where the first read and the file end
    b"a" * (K - 2) + b"\r\xf0\x9f\x98",  # cut short, begun in the first read
    b"a;b\n1\xc3",  # cut short at the end of a short file
    BOM + b"a" * (K - 4) + b"\n\xff",  # the byte-order mark counts in the reads
]


def decode_error(call, *args):
    with pytest.raises(UnicodeDecodeError) as info:
        call(*args)
    e = info.value
    return type(e), e.encoding, e.object, e.start, e.end, e.reason, str(e)


@pytest.mark.parametrize("data", DECODE_ERRORS, ids=range(len(DECODE_ERRORS)))
def test_decode_error_is_the_one_open_raises(write, data):
    path = write(data)

    def through_open():
        with open(path) as f:
            for _ in f:
                pass

    expected = decode_error(through_open)
    assert decode_error(pw.inspectFile, path, "csv") == expected
    assert decode_error(pw.inspectFile, os.fsencode(path), "txt", "", True) == expected
    for kernel in KERNELS:
        for block in (64, 128):
            assert decode_error(pw._inspect_native, path, "csv", False, kernel, block) == expected, (kernel, block)


def test_block_sizes_outside_64_bytes_to_1_gib_are_refused(write):
    path = write(b"a;b\n1;2\n")
    for block in (2**64 - 64, 2**62, 2**100, 2**30 + 1, 63, 0, -1):
        with pytest.raises(ValueError, match="blocksize"):
            pw._inspect_native(path, "csv", False, None, block)
    for block in (64, 65, 2**30):
        assert pw._inspect_native(path, "csv", False, None, block) == ("csv", 1, True, ["a", "b"])


NOTES = sys.version_info >= (3, 11)


@pytest.mark.parametrize(
    "data",
    [
        b"\xff;1\n",
        b"a;b\n1;2\n\xed\xa0\x80\n",
        b"1;2\n" * 3000 + b"\xc3\xc3\xa9",
        BOM + b"1;2\n" + b"x" * 57 + b"\xf0\x9f\x98!",  # a sequence broken across the first 64 bytes
        b"y" * 63 + b"\xe2(\n",  # the lead byte ends one step, the refusal comes in the next
        b"1;2\n" + b"e" * 61 + b"\xe2\x82",  # cut short by the end of the file
    ],
    ids=range(6),
)
def test_decode_error_notes_the_place_in_the_file(write, data):
    path = write(data)
    with pytest.raises(UnicodeDecodeError) as whole:
        data.decode("utf-8")
    note = "in file '{0}' at byte offset {1}".format(path, whole.value.start)

    def check(call, *args):
        with pytest.raises(UnicodeDecodeError) as info:
            call(*args)
        e = info.value
        assert type(e) is UnicodeDecodeError
        assert (e.encoding, e.reason) == ("utf-8", whole.value.reason)
        assert getattr(e, "__notes__", None) == ([note] if NOTES else None), args

    check(pw.inspectFile, path, "csv")
    check(pw.inspectFile, os.fsencode(path), "txt", "", True)
    check(pw.inspectFile, pathlib.Path(path), "csv")
    for kernel in KERNELS:
        for block in (64, 128):
            check(pw._inspect_native, path, "csv", False, kernel, block)


def test_decode_error_through_open_is_the_interpreters_own(write, monkeypatch):
    path = write(b"1;2\n\xe9t\xe9\n")
    with pytest.raises(UnicodeDecodeError) as fd_path:
        pw.inspectFile(os.open(path, os.O_RDONLY), "csv")
    monkeypatch.setattr(pw, "open", lambda name, mode: open(name, mode), raising=False)
    with pytest.raises(UnicodeDecodeError) as replaced:
        pw.inspectFile(path, "csv")
    for e in (fd_path.value, replaced.value):
        assert type(e) is UnicodeDecodeError and not hasattr(e, "__notes__")


def test_every_lead_byte_against_the_decoder(tmp_path):
    # Each byte 80..FF followed by each class of second byte, then as many
    # continuations as its sequence wants, straddling the 16-, 32- and 64-byte
    # vector edges: once within one buffer (4096) and once across buffers (64).
    seconds = (0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0)
    path = str(tmp_path / "lead.csv")
    for lead in range(0x80, 0x100):
        rest = b"\x80" * (0 if lead < 0xE0 else 1 if lead < 0xF0 else 2)
        for second in seconds:
            with open(path, "wb") as f:
                f.write(b"1;2\n" + b"x" * 58 + bytes([lead, second]) + rest + b"\n" + b"y" * 70)
            expected = outcome(reference_text, path, "csv", False, "utf-8")
            for kernel in KERNELS:
                for block in (64, 4096):
                    assert native(path, "csv", False, kernel, block) == expected, (hex(lead), hex(second), kernel)


# The vector kernels check 256 bytes at a time as ASCII, as text whose only
# multi-byte characters are two bytes long, or as anything, and carry what a
# group leaves open into the next.  Each piece goes at every offset of a whole
# group and past its edges, into accented text and into ASCII.
GROUP_PIECES = [
    b"\xe2\x82\xac",  # three bytes: the group, and the one after it, check everything
    b"\xf0\x9f\x98\x80",
    b"\xe2\x82;",  # cut short
    b"\xc3;",
    b"\x80",  # continuation after ASCII, after a two-byte character
    b"\xc3\xa9\xa9",
    b"\xc1\xbf",  # overlong
    b"\xed\xa0\x80",  # surrogate
    b"\r\n",
    b"\r",
]


def line_ends(data):
    return data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")


def refused(data):
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return True
    return False


@pytest.mark.parametrize("piece", GROUP_PIECES, ids=[p.hex() for p in GROUP_PIECES])
def test_pieces_at_every_offset_of_a_group(write, piece):
    # In memory, through the kernels alone: the reading of a file around
    # them is tested on one offset, the one where the first group ends.
    for text in ("caf\u00e9;\u00e7a;ni\u00f1o\n" * 40, "cafe;ca;nino\n" * 40):
        body = text.encode()
        for at in range(0, 340):
            data = b"a;b\n" + body[:at] + piece + body[at:]
            expected = (line_ends(data), refused(data))
            for kernel in KERNELS:
                assert pw._scan(data, kernel) == expected, (piece, at, kernel)
        path = write(b"a;b\n" + body[:252] + piece + body[252:])
        check_all_readings(path, ftypes=("csv",), forces=(False,), blocks=(4096,))


# The build's switch, as the build was given it (CI runs the suite with it).
VECTOR_KERNELS = os.environ.get("VINDRA_VECTOR_KERNELS", "ON").upper() not in ("OFF", "0", "FALSE", "NO")


@pytest.mark.skipif(VECTOR_KERNELS, reason="a build with the vector kernels")
def test_a_build_without_vector_kernels_has_the_portable_kernel_alone():
    assert KERNELS == ["portable"]


@pytest.mark.skipif(not VECTOR_KERNELS, reason="a build without the vector kernels")
@pytest.mark.skipif(not os.path.exists("/proc/cpuinfo") or os.uname().machine != "x86_64", reason="x86-64 Linux only")
def test_every_kernel_the_processor_runs_is_offered():
    with open("/proc/cpuinfo") as f:
        flags = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), [])
    expected = ["portable", "sse2"] + [
        name
        for name, needs in (
            ("ssse3", ["ssse3"]),
            ("avx2", ["avx2"]),
            ("avx512", ["avx512f", "avx512bw"]),
            ("avx512vbmi", ["avx512f", "avx512bw", "avx512vbmi", "gfni"]),
        )
        if all(x in flags for x in needs)
    ]
    assert KERNELS == expected


@pytest.mark.skipif(not VECTOR_KERNELS, reason="a build without the vector kernels")
@pytest.mark.skipif(os.uname().machine not in ("aarch64", "arm64"), reason="ARM64 only")
def test_arm64_offers_neon_and_uses_it():
    # NEON is in every ARM64 processor: its kernel must be there, and last.
    assert KERNELS == ["portable", "neon"]


def test_random_utf8_against_the_decoder(tmp_path):
    rng = random.Random(5)
    pieces = [b"a", b";", b"\n", b"\r", b"\r\n", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xed\x9f\xbf",
              b"\xee\x80\x80", b"\xf4\x8f\xbf\xbf", b"1", b" "]
    path = str(tmp_path / "r.csv")
    for i in range(400):
        data = b"".join(rng.choice(pieces) for _ in range(rng.randrange(0, 200)))
        if i % 2:
            pos = rng.randrange(0, len(data) + 1)
            data = data[:pos] + bytes([rng.randrange(0x80, 0x100)]) + data[pos:]
        with open(path, "wb") as f:
            f.write(data)
        expected = outcome(reference_text, path, "csv", False, "utf-8")
        for kernel in KERNELS:
            assert native(path, "csv", False, kernel, 64) == expected, data


# --- errors ------------------------------------------------------------------


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_open_errors_are_those_of_open(tmp_path, kind):
    missing = tmp_path / "missing.csv"
    for target in (missing, tmp_path):
        name = kind(os.fsencode(target)) if kind is bytes else kind(str(target))
        with pytest.raises(OSError) as expected:
            open(name, "r")
        with pytest.raises(OSError) as got:
            pw.inspectFile(name, "csv")
        assert type(got.value) is type(expected.value)
        assert (got.value.errno, got.value.filename, str(got.value)) == (
            expected.value.errno,
            expected.value.filename,
            str(expected.value),
        )
    with pytest.raises(ValueError, match="embedded null byte"):
        pw.inspectFile(str(tmp_path) + "/a\0b", "csv")


def test_read_error_is_that_of_open():
    # Reading /proc/self/mem from offset 0 fails with EIO.
    if not os.path.exists("/proc/self/mem"):
        pytest.skip("no /proc")
    with pytest.raises(OSError) as expected:
        reference_text("/proc/self/mem", "csv", False, "utf-8")
    for name in ("/proc/self/mem", os.open("/proc/self/mem", os.O_RDONLY)):
        with pytest.raises(OSError) as got:
            pw.inspectFile(name, "csv")
        assert type(got.value) is type(expected.value)
        assert str(got.value) == str(expected.value)


def test_pathlike_whose_fspath_fails(tmp_path):
    class Bad:
        def __fspath__(self):
            raise KeyError("no path")

    class Wrong:
        def __fspath__(self):
            return 12

    with pytest.raises(KeyError):
        pw.inspectFile(Bad(), "csv")
    with pytest.raises(TypeError) as expected:
        open(Wrong(), "r")
    with pytest.raises(TypeError) as got:
        pw.inspectFile(Wrong(), "csv")
    assert str(got.value) == str(expected.value)


def test_native_open_raises_the_audit_event(write):
    path = write(b"1;2\n")
    run_python(
        """
        import sys
        from tarsel.vindra.datareader import probewell
        seen = []
        sys.addaudithook(lambda ev, args: seen.append(args) if ev == "open" else None)
        probewell.inspectFile({0!r}, "csv")
        assert any(a[0] == {0!r} and a[1] == "r" for a in seen), seen
        """.format(path)
    )


def test_unreadable_file_as_unprivileged_user():
    if os.geteuid() != 0:
        pytest.skip("needs root to drop to another user")
    d = tempfile.mkdtemp()
    try:
        os.chmod(d, 0o755)
        path = os.path.join(d, "secret.csv")
        with open(path, "w") as f:
            f.write("a;b\n1;2\n")
        os.chmod(path, 0)
        proc = run_python(
            """
            import os
            from tarsel.vindra.datareader import probewell
            os.setgid(65534); os.setuid(65534)
            def err(fn):
                try:
                    fn()
                except Exception as e:
                    return type(e).__name__, str(e), getattr(e, "filename", None)
            print(err(lambda: open({0!r}, "r")))
            print(err(lambda: probewell.inspectFile({0!r}, "csv")))
            print(err(lambda: probewell.inspectFile({0!r}, "txt")))
            """.format(path),
            check=False,
        )
        if proc.returncode != 0:
            pytest.skip("cannot run as an unprivileged user here: " + proc.stderr[-300:])
        lines = proc.stdout.splitlines()
        assert "PermissionError" in lines[0]
        assert lines[0] == lines[1] == lines[2]
    finally:
        os.chmod(os.path.join(d, "secret.csv"), 0o600)
        os.remove(os.path.join(d, "secret.csv"))
        os.rmdir(d)


# --- when the native reading stands aside -------------------------------------


def test_other_default_encoding_goes_through_open(write):
    accented = write("nom;prix\ncafé;1,5\n".encode("utf-8"))
    plain = write(b"a;b\n1;2\n3;4\n")
    code = """
        from tarsel.vindra.datareader import probewell
        try:
            print(probewell.inspectFile({0!r}, "csv"))
        except UnicodeDecodeError as e:
            print("decode", e.encoding)
        print(probewell.inspectFile({1!r}, "csv"))
        """.format(accented, plain)
    env = {"LC_ALL": "C", "PYTHONUTF8": "0", "PYTHONCOERCECLOCALE": "0"}
    out = run_python(code, env).stdout.splitlines()
    assert out == ["decode ascii", "('csv', 2, True, ['a', 'b'])"]
    # UTF-8 mode makes UTF-8 the default again, in the C locale too.
    out = run_python(code, dict(env, PYTHONUTF8="1")).stdout.splitlines()
    assert out == ["('csv', 1, True, ['nom', 'prix'])", "('csv', 2, True, ['a', 'b'])"]


def test_replaced_open_is_used(write, monkeypatch):
    path = write(b"a;b\n1;2\n")
    calls = []

    def spy(name, mode):
        calls.append((name, mode))
        return open(name, mode)

    monkeypatch.setattr(pw, "open", spy, raising=False)
    assert pw.inspectFile(path, "csv") == ("csv", 1, True, ["a", "b"])
    assert calls == [(path, "r")]


def test_warn_default_encoding_goes_through_open(write):
    path = write(b"1;2\n")
    proc = run_python(
        """
        import sys, warnings
        if not getattr(sys.flags, "warn_default_encoding", 0):
            print("n/a"); raise SystemExit
        from tarsel.vindra.datareader import probewell
        with warnings.catch_warnings(record=True) as w:
            warnings.simplefilter("always")
            probewell.inspectFile({0!r}, "csv")
        print(sorted({{type(x.message).__name__ for x in w}}))
        """.format(path),
        env={"PYTHONWARNDEFAULTENCODING": "1"},
    )
    assert proc.stdout.strip() in ("n/a", "['EncodingWarning']")


def test_memory_stays_flat_on_a_large_file(tmp_path):
    path = tmp_path / "big.csv"
    line = "12,5;abc;" + "é" * 10 + ";7\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write("a;b;c;d\n")
        for _ in range(8):
            f.write(line * 100_000)  # about 22 MB each
    proc = run_python(
        """
        import resource
        from tarsel.vindra.datareader import probewell
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        r = probewell.inspectFile({0!r}, "csv")
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(r[1], after - before)
        """.format(str(path))
    )
    lines, growth_kib = map(int, proc.stdout.split())
    assert lines == 800_000
    assert growth_kib < 16 * 1024
