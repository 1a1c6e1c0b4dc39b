import os
import pathlib
import sys

import pytest

pytest.register_assert_rewrite('recording')

from recording import Rig, fresh_module  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent

try:
    from hypothesis import HealthCheck, settings
except ImportError:      # the property tests skip themselves
    pass
else:
    # "ci": a fixed, bounded set of examples, the same on every run, so that a
    # failure in CI is a failure on the developer's machine.  "long": fresh
    # random examples for as long a hunt as one cares to run, e.g.
    # VINDRA_HYPOTHESIS=long python -m pytest tests/test_*_properties.py
    _quiet = [HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much]
    settings.register_profile('ci', derandomize=True, max_examples=400, deadline=None,
                              database=None, suppress_health_check=_quiet, print_blob=True)
    settings.register_profile('long', max_examples=20_000, deadline=None,
                              suppress_health_check=_quiet, print_blob=True)
    settings.load_profile(os.environ.get('VINDRA_HYPOTHESIS', 'ci'))


# Tests that exercise nothing the native build changes (the pure-Python
# modules, the workbook stand-ins) are marked `build_independent`.  In CI,
# which runs the suite on every interpreter and build, they run on the
# oldest and the newest interpreter only: a difference between versions
# shows there, and the runs between repeat them on the same code.
OLDEST, NEWEST = (3, 9), (3, 13)


def pytest_configure(config):
    config.addinivalue_line(
        'markers', 'build_independent: tests nothing the native build changes; in CI, run on the '
        'oldest and the newest interpreter only')
    config.addinivalue_line(
        'markers', 'arch_neutral: slow, and independent of the processor the modules were built for')


def pytest_collection_modifyitems(config, items):
    mark_arch_neutral(items)
    version = sys.version_info[:2]
    if not os.environ.get('CI') or version <= OLDEST or version >= NEWEST:
        return
    skip = pytest.mark.skip(reason='build-independent: CI runs it on Python %d.%d and %d.%d' % (OLDEST + NEWEST))
    for item in items:
        if item.get_closest_marker('build_independent'):
            item.add_marker(skip)


@pytest.fixture(scope='session')
def cppmod():
    return pytest.importorskip('tarsel.vindra.util.graftery')


@pytest.fixture(scope='session')
def pymod():
    """The plain-Python transcription of the workshop (the test oracle)."""
    return fresh_module('pygraftery', ROOT / 'tests' / 'pygraftery.py')


@pytest.fixture(params=['cpp', 'py'])
def mod(request):
    return request.getfixturevalue(request.param + 'mod')


@pytest.fixture
def rig(mod):
    r = Rig(mod)
    yield r
    r.restore()


# Slow tests in which nothing depends on the processor the modules were built
# for: reference counts and descriptors (the leak tests), the workshop against
# its transcription, and tests that start fresh interpreters to see what the
# commands and the imports do.  Every native build runs them; the emulated
# ARM64 run (.ci/aarch64), where they would take most of its time, leaves them
# out with -m "not arch_neutral" (and the build_independent ones with them).
# Prefixes of test ids.
ARCH_NEUTRAL = (
    "tests/test_graftery_errors.py::test_no_leaks",
    "tests/test_graftery_properties.py::test_random_calls_agree_with_the_transcription",
    "tests/test_probewell_leaks.py::",
    "tests/test_probewell_filetype.py::test_import_",
    "tests/test_probewell_native.py::test_other_default_encoding_goes_through_open",
    "tests/test_probewell_native.py::test_warn_default_encoding_goes_through_open",
    "tests/test_probewell_native.py::test_unreadable_file_as_unprivileged_user",
    "tests/test_probewell_native.py::test_native_open_raises_the_audit_event",
    "tests/test_inspect_command.py::test_names_and_titles_the_output_cannot_take",
    "tests/test_inspect_command.py::test_command_and_module_run",
    "tests/test_inspect_command.py::test_unreadable_file_and_folder",
    "tests/test_end_to_end.py::test_demo_entry_point_runs",
    "tests/test_demo_command.py::test_full_disk_and_version",
    "tests/test_inspect_files.py::",
    "tests/test_inspect_display.py::",
    "tests/test_graftery_reentry.py::test_reentrant_surroundings_agree_with_the_transcription",
)


def mark_arch_neutral(items):
    for item in items:
        callspec = getattr(item, "callspec", None)
        on_transcription = callspec is not None and callspec.params.get("mod") == "py"
        if on_transcription or item.nodeid.startswith(ARCH_NEUTRAL):
            item.add_marker(pytest.mark.arch_neutral)
