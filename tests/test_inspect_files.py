"""vindra-inspect on the folders people have: links, loops, FIFOs, sockets,
devices and pipes.  Each run is a subprocess with a timeout: a run that
blocks on a FIFO fails instead of hanging the suite."""

import json
import os
import shutil
import socket
import subprocess
import sys
import threading

import pytest

from probewell_helpers import DATA

pytest.importorskip("tarsel.vindra.datareader.probewell")

COMMAND = [sys.executable, "-m", "tarsel.vindra.datareader"]
TIMEOUT = 60


def inspect(*args, cwd, stdin=subprocess.DEVNULL, input=None):
    if input is not None:
        stdin = None
    proc = subprocess.run(COMMAND + list(args), cwd=cwd, stdin=stdin, input=input, capture_output=True,
                          timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


@pytest.fixture
def unix_socket(tmp_path):
    """Binds a socket at a path; closed at the end of the test."""
    sockets = []

    def bind(path):
        s = socket.socket(socket.AF_UNIX)
        s.bind(str(path))
        sockets.append(s)

    yield bind
    for s in sockets:
        s.close()


@pytest.fixture
def data_folder(tmp_path, unix_socket):
    """d/ with a file, links to a file and to a folder (and a loop back up),
    a FIFO and a socket; the linked folder lies outside d."""
    d = tmp_path / "d"
    d.mkdir()
    (d / "real.csv").write_bytes(b"a;b\n1;2\n")
    (d / "words.txt").write_bytes(b"just words\nand more\n")
    os.symlink("real.csv", d / "latest.csv")
    os.symlink("words.txt", d / "notes.csv")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "more.tsv").write_bytes(b"x\ty\n1\t2\n3\t4\n")
    os.symlink(outside, d / "linked")
    os.symlink("..", outside / "back")       # outside/back/d/linked/back/... would never end
    os.symlink(".", d / "self")
    os.mkfifo(d / "pipe")
    unix_socket(d / "sock")
    return d


def test_a_folder_with_links_loops_fifos_and_sockets(data_folder):
    status, out, err = inspect("--json", "d", cwd=data_folder.parent)
    assert status == 0, err
    doc = json.loads(out)
    assert [(f["file"], f["type"]) for f in doc["files"]] == [
        ("d/latest.csv", "csv"),           # a link to a file: its target inspected, its own name shown
        ("d/notes.csv", "unknown"),
        ("d/real.csv", "csv"),
        ("d/words.txt", "unknown"),
        ("d/linked/more.tsv", "txt"),      # a link to a folder followed
    ]
    assert doc["files"][0]["titles"] == ["a", "b"]
    assert doc["failures"] == []
    # linked/back leads to the folder holding d and outside: both hold it
    assert doc["skipped"] == [
        {"file": "d/pipe", "kind": "FIFO"},
        {"file": "d/sock", "kind": "socket"},
        {"file": "d/linked/back/d", "kind": "folder loop"},
        {"file": "d/linked/back/outside", "kind": "folder loop"},
        {"file": "d/self", "kind": "folder loop"},
    ]
    lines = err.splitlines()
    assert "debug file d/notes.csv -> typeunknown" in lines  # the library's line names the link
    assert "vindra-inspect: d/pipe: passed over: not a regular file (FIFO)" in lines
    assert "vindra-inspect: d/self: passed over: a link to a folder that holds it" in lines


def test_a_dangling_link_is_a_failed_file(tmp_path):
    (tmp_path / "good.csv").write_bytes(b"a;b\n1;2\n")
    os.symlink("gone.csv", tmp_path / "broken.csv")
    for args in (["."], ["broken.csv", "good.csv"]):
        status, out, err = inspect(*args, cwd=tmp_path)
        assert status == 1
        assert err.splitlines() == ["vindra-inspect: {0}: dangling link (to gone.csv)".format(
            "./broken.csv" if args == ["."] else "broken.csv")]
        assert "good.csv" in out


def _write_later(path, data):
    """Writes data to a FIFO from a thread (opening it waits for the reader)."""
    def write():
        with open(path, "wb") as f:
            f.write(data)

    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread


def test_pipes_named_on_the_command_line_are_read(tmp_path, unix_socket):
    fifo = tmp_path / "incoming"
    os.mkfifo(fifo)
    writer = _write_later(fifo, b"p;q;r\n1;2;3\n4;5;6\n")
    unix_socket(tmp_path / "sock")
    status, out, err = inspect("--json", "-", "incoming", "sock", "/dev/null", cwd=tmp_path,
                               input=b"x\ty\n1\t2\n")
    writer.join(TIMEOUT)
    assert status == 1
    doc = json.loads(out)
    assert doc["files"] == [
        {"file": "-", "type": "txt", "lines": 1, "title_line": True, "titles": ["x", "y"]},
        {"file": "incoming", "type": "csv", "lines": 2, "title_line": True, "titles": ["p", "q", "r"]},
    ]
    assert doc["failures"] == [
        {"file": "sock", "error": "SpecialFile", "reason": "not a regular file (socket)"},
        {"file": "/dev/null", "error": "SpecialFile", "reason": "not a regular file (character device)"},
    ]
    assert not list(tmp_path.glob("vindra-inspect-*"))  # the copies are gone


def test_standard_input_under_other_names(tmp_path):
    data = b"a;b\n1;2\n"
    status, out, err = inspect("/dev/stdin", cwd=tmp_path, input=data)
    assert (status, out.splitlines()[1].split()) == (0, ["/dev/stdin", "csv", "1", "yes", "a,", "b"])
    # an unknown verdict on a pipe: the debug line names it as given
    status, out, err = inspect("-", cwd=tmp_path, input=b"a,b\n1,2\n")
    assert err == "debug file - -> typeunknown\n"
    bash = shutil.which("bash")
    if bash:
        proc = subprocess.run([bash, "-c", '"$@" <(printf "a;b\\n1;2\\n")', "bash"] + COMMAND + ["--json"],
                              cwd=tmp_path, capture_output=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        assert proc.returncode == 0, proc.stderr
        [entry] = json.loads(proc.stdout)["files"]
        assert entry["file"].startswith("/dev/fd/") and entry["type"] == "csv"


def test_a_fifo_without_a_writer_in_a_folder_never_blocks(tmp_path):
    shutil.copy(DATA / "semicolon_titles.csv", tmp_path)
    os.mkfifo(tmp_path / "waiting")
    status, out, err = inspect("-j", "2", ".", cwd=tmp_path)
    assert status == 0
    assert [line.split()[0] for line in out.splitlines()] == ["FILE", "./semicolon_titles.csv"]
    assert err == "vindra-inspect: ./waiting: passed over: not a regular file (FIFO)\n"


def test_ctrl_c_ends_the_wait_on_a_named_pipe(tmp_path):
    import errno
    import signal
    import time

    fifo = tmp_path / "slow"
    os.mkfifo(fifo)
    # A shell that starts a job in the background makes it ignore SIGINT, and
    # the interpreter then installs no handler of its own: give the command the
    # default disposition, as a terminal's foreground job has.
    proc = subprocess.Popen(COMMAND + [str(fifo)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        # Opening for writing without waiting succeeds once the command has
        # the FIFO open for reading; it then waits for data that never comes.
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as exc:
                assert exc.errno == errno.ENXIO and time.monotonic() < deadline and proc.poll() is None
                time.sleep(0.05)
        try:
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=TIMEOUT)
        finally:
            os.close(writer)
    finally:
        proc.kill()
        proc.wait()
    assert (proc.returncode, out, err) == (130, b"", b"vindra-inspect: interrupted\n")
