"""The scripts' build steps hold a build's log back but say how far it is
(quietly_building and build_progress in scripts/lib/report.sh)."""

import os
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
REPORT = os.path.join(ROOT, "scripts", "lib", "report.sh")


def bash(script, given=""):
    return subprocess.run(["bash", "-c", 'source "$0"; ' + script, REPORT], input=given,
                          capture_output=True, text=True, timeout=60)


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
