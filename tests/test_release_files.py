"""What a release carries: no path of the machine it was made on, and a
README whose pictures show on the package index's page."""

import importlib.util
import re
import subprocess

import pytest

from conftest import ROOT


def check_sdist():
    spec = importlib.util.spec_from_file_location("check_sdist", ROOT / ".ci" / "check_sdist.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def at(*parts):
    """An absolute path, put together so that this file holds none."""
    return "/" + "/".join(parts)


WINDOWS = "C:" + "\\\\" + "Users" + "\\\\"  # as a JSON file writes it


@pytest.mark.parametrize("text, found", [
    ('{"graftery": "%s"}' % at("work", "venvs", "py310", "lib", "python3.10", "site-packages", "g.so"),
     [at("site-packages", ""), at("work", "")]),
    ("see %s and %s" % (at("home", "alice", "data"), at("root", ".pyenv", "versions")),
     [at("home", "alice", ""), at("root", "")]),
    ('"%sbob"' % WINDOWS, [WINDOWS]),
    ('{"graftery": "graftery.cpython-310-x86_64-linux-gnu.so"} /no/such/dir/x.svg /dev/full', []),
])
def test_machine_paths_are_found(text, found):
    assert check_sdist().machine_paths("f", text.encode()) == ["path of a machine in f: " + p for p in found]


def test_no_tracked_file_holds_a_machine_path():
    try:
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, timeout=60)
    except OSError:
        pytest.skip("git is not installed")
    if listed.returncode != 0:
        pytest.skip("not a git checkout")
    machine_paths = check_sdist().machine_paths
    names = [n for n in listed.stdout.decode().split("\0") if n and (ROOT / n).is_file()]
    assert [fault for n in names for fault in machine_paths(n, (ROOT / n).read_bytes())] == []


def test_readme_pictures_are_absolute_links_to_the_repository():
    pyproject = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    source = re.search(r'^Source = "https://github\.com/([^"]+)"', pyproject, re.M).group(1)
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    pictures = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", readme)
    assert pictures
    for link in pictures:
        assert link.startswith("https://raw.githubusercontent.com/{0}/main/".format(source)), link
        assert (ROOT / link.split("/main/", 1)[1]).is_file()
