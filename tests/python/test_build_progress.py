"""The scripts' steps hold a tool's log back but say how far it is, and the summary
stays short (scripts/lib/report.sh, scripts/lib/ctest.sh)."""

import os
import re
import shlex
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
REPORT = os.path.join(ROOT, "scripts", "lib", "report.sh")
CTEST = os.path.join(ROOT, "scripts", "lib", "ctest.sh")


# The run that runs this suite passes its summary to its steps; these begin their own.
ENVIRONMENT = {name: value for name, value in os.environ.items() if not name.startswith("QUILLET_")}


def bash(script, given=""):
    return subprocess.run(["bash", "-c", 'source "$0"; ' + script, REPORT], input=given,
                          capture_output=True, text=True, timeout=60, env=ENVIRONMENT)


# The last line of a log that says how far the build is, as pip -v shows
# scikit-build-core's steps and Ninja's (indented), or as cmake --build shows Ninja's.
@pytest.mark.parametrize("log, progress", [
    ("Processing ./.\n  *** scikit-build-core 1.2.0 using CMake 4.5.1 (wheel)\n"
     "  *** Configuring CMake...\n  -- The CXX compiler identification is GNU 12.2.0\n",
     "configuring with CMake"),
    ("  *** Building project with Ninja...\n"
     "  [3/49] Building CXX object CMakeFiles/quillet_protocol.dir/src/protocol/utf8.cpp.o\n"
     "  In file included from /usr/include/c++/12/string:53,\n  warning: text\n",
     "[3/49] compiled src/protocol/utf8.cpp"),
    ("[12/41] Building CXX object python/CMakeFiles/quillet_py.dir/module.cpp.o\n",
     "[12/41] compiled python/module.cpp"),
    ("[7/90] Building CXX object tests/cpp/CMakeFiles/quillet_tests.dir/protocol/utf8_test.cpp.o\n",
     "[7/90] compiled tests/cpp/protocol/utf8_test.cpp"),
    ("[20/41] Linking CXX static library libquillet_protocol.a\n",
     "[20/41] linked libquillet_protocol.a"),
    ("[40/41] Linking CXX shared module python/quillet_py.cpython-311-x86_64-linux-gnu.so\n",
     "[40/41] linked python/quillet_py.cpython-311-x86_64-linux-gnu.so"),
    ("[88/90] Linking CXX executable tests/cpp/quillet_tests\n",
     "[88/90] linked tests/cpp/quillet_tests"),
    ("  [0/2] Re-checking globbed directories...\n", "[0/2] Re-checking globbed directories..."),
    ("  [40/41] Linking CXX shared module python/quillet_py.so\n"
     "  *** Installing project into wheel...\n  -- Installing: /tmp/x/wheel/platlib/quillet_py.so\n",
     "making the wheel"),
    ("  *** Created quillet_py-0.1.0-cp311-cp311-linux_x86_64.whl\n"
     "Installing collected packages: quillet_py\n  Attempting uninstall: quillet_py\n",
     "installing the wheel"),
    ("Processing ./.\n  Preparing metadata (pyproject.toml): started\n", ""),
])
def test_the_progress_of_a_build_is_its_last_step_condensed(log, progress):
    done = bash("build_progress", log)
    assert done.returncode == 0, done.stderr
    assert done.stdout == (progress + "\n" if progress else "")


@pytest.mark.parametrize("status", [0, 3])
def test_a_build_shows_its_log_only_when_it_fails(status):
    done = bash("quietly_building sh -c 'echo \"[1/1] Linking CXX executable x\"; "
                "echo the log >&2; exit %d'" % status)
    assert done.returncode == status
    if status:
        assert done.stdout == "[1/1] Linking CXX executable x\nthe log\n"
    else:
        assert done.stdout == ""


def test_a_failed_command_shows_the_end_of_its_log_and_names_the_log(tmp_path):
    # In the step's own log: the end is shown, the path said, and the whole is kept.
    done = subprocess.run(
        ["bash", "-c", 'source "$0"; LOG_DIR=$1; step "building" part; '
         'quietly sh -c "seq 1 100; exit 2"', REPORT, str(tmp_path)],
        capture_output=True, text=True, timeout=60)
    log = tmp_path / "part.log"
    assert done.returncode == 2
    assert done.stdout == ("==> building (log: %s)\n" % log
                           + "".join("%d\n" % n for n in range(61, 101))
                           + "(the end of %s above; the whole log is there)\n" % log)
    assert log.read_text() == "".join("%d\n" % n for n in range(1, 101))


def test_off_a_terminal_a_long_step_says_how_far_it_is_every_so_often(tmp_path):
    # Standard output is a pipe here, as in CI: whole lines, one per PROGRESS_EVERY seconds.
    done = bash("PROGRESS_EVERY=1; step building; quietly_building sh -c '"
                "echo \"[1/3] Linking CXX executable a\"; sleep 1.6; "
                "echo \"[2/3] Linking CXX executable b\"; sleep 1.6'")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "==> building"
    assert 2 <= len(lines) - 1 <= 4, lines
    for line in lines[1:]:
        assert re.fullmatch(r"    +\d+ s  \[[12]/3\] linked [ab]", line), line
    assert lines[-1].endswith("[2/3] linked b")


@pytest.mark.parametrize("figures, condensed", [
    # Cases of one kind whose figures differ only in their numbers: one line, numbers per case.
    (["fault sweep connect: 147 cases (49 offsets, each closed)",
      "fault sweep shell: 96 cases (32 offsets, each closed)"],
     ["fault sweep, # cases (# offsets, each closed): connect 147/49, shell 96/32"]),
    # Cases of one kind with the same figure: one line, the cases named, the figure once.
    (["resource cycles bad banner: 1000 cycles, unchanged",
      "resource cycles normal use: 1000 cycles, unchanged"],
     ["resource cycles (bad banner, normal use): 1000 cycles, unchanged"]),
    # A kind whose two words end in a comma is named without it.
    (["allocation faults, a read: 6 cases (5 in step, 1 ended)",
      "allocation faults, the next read: 6 cases (6 in step, 0 ended)"],
     ["allocation faults, # cases (# in step, # ended): a read 6/5/1, the next read 6/6/0"]),
    # A figure of a kind of its own, and one whose body has another shape, stay as they are.
    (["allocation faults, a read: 6 cases (5 in step, 1 ended)",
      "resource cycles refused: 1000 cycles, unchanged",
      "resource cycles deadline: all of them"],
     ["allocation faults, a read: 6 cases (5 in step, 1 ended)",
      "resource cycles refused: 1000 cycles, unchanged",
      "resource cycles deadline: all of them"]),
])
def test_figures_of_one_kind_share_a_line(figures, condensed):
    done = subprocess.run(["bash", "-c", 'source "$0"; source "$1"; condense_figures', REPORT, CTEST],
                          input="".join(f + "\n" for f in figures), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == condensed


def test_a_later_suite_shows_only_the_figures_the_first_did_not(tmp_path):
    first, later = tmp_path / "first", tmp_path / "later"
    first.write_text("fault sweep shell: 96 cases\nresource cycles refused: 10000 cycles\n")
    later.write_text("fault sweep shell: 96 cases\nresource cycles refused: 1000 cycles\n")
    done = subprocess.run(
        ["bash", "-c", 'source "$0"; source "$1"; QUILLET_SUMMARY=$2/summary; '
         'figures_against_first "C++ suite" "$3"; echo --; figures_against_first "C++ suite under ASan" "$4"',
         REPORT, CTEST, str(tmp_path), str(first), str(later)],
        capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "fault sweep shell: 96 cases", "resource cycles refused: 10000 cycles", "--",
        "resource cycles refused: 1000 cycles", "1 more figure, as under the C++ suite"]


def test_a_long_detail_of_the_summary_is_wrapped_to_80_columns():
    words = " ".join("word%02d" % n for n in range(30))
    done = bash('begin_summary; summarise passed "Suite" "1 passed" 1; summary_detail "%s"; finish_summary'
                % words)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[:3] == ["", "== summary", "Suite: 1 passed"]
    assert lines[-1] == "PASSED: 1 passed, 0 failed, 0 skipped"
    detail = lines[3:-1]
    assert all(len(line) <= 80 for line in detail) and len(detail) == 3
    assert detail[0].startswith("    word00 ") and detail[1].startswith("        word")
    assert " ".join(" ".join(detail).split()) == words


def test_a_step_run_again_in_one_run_adds_to_its_log(tmp_path):
    # As build-cpp.sh runs once for the suite and again for the C++ example; a new run
    # begins the log anew.
    steps = ('LOG_DIR=%s; QUILLET_SUMMARY=%s; step building part; quietly echo first; '
             'step building part; quietly echo second' % (tmp_path, tmp_path / "run"))
    assert bash(steps).returncode == 0
    assert (tmp_path / "part.log").read_text() == "first\n\n==> again: building\nsecond\n"
    assert bash(steps.replace("/run", "/next-run")).returncode == 0
    assert (tmp_path / "part.log").read_text() == "first\n\n==> again: building\nsecond\n"
    assert bash('LOG_DIR=%s; step building part; quietly echo alone' % tmp_path).returncode == 0
    assert (tmp_path / "part.log").read_text() == "alone\n"


@pytest.mark.skipif(shutil.which("script") is None, reason="needs script(1) for a terminal")
def test_on_a_terminal_the_progress_is_one_line_rewritten_in_place_and_cleared():
    command = ("source %s; step building; quietly_building sh -c '"
               "echo \"[1/2] Linking CXX executable a\"; sleep 1.2; "
               "echo \"[2/2] Linking CXX executable b\"; sleep 1.2'; echo done" % REPORT)
    # As bytes: text mode would take each carriage return for a line end.
    done = subprocess.run(["script", "-qec", "bash -c %s" % shlex.quote(command), "/dev/null"],
                          capture_output=True, timeout=60, env=ENVIRONMENT)
    output = done.stdout.decode()
    assert done.returncode == 0, output
    first, rest = output.replace("\r\n", "\n").split("\n", 1)
    assert first == "==> building"
    # Every progress line is written over the one before, and the last is cleared.
    updates = rest.split("\r\x1b[K")
    assert updates[0] == "" and updates[-1] == "done\n", rest
    shown = updates[1:-1]
    assert shown and all("\n" not in update for update in shown)
    assert any(update.endswith("[1/2] linked a") for update in shown)
    assert shown[-1].endswith("[2/2] linked b")
