"""A build folder follows its inputs: one configured for another compiler or Python is
configured afresh, any other keeps its cache (scripts/lib/configure.sh)."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
LIB = os.path.join(ROOT, "scripts", "lib")
CXX = shutil.which("c++")
CLANG = shutil.which("clang++-16")
# The run that runs this suite passes its summary to its steps; these begin none.
ENVIRONMENT = {name: value for name, value in os.environ.items()
               if not name.startswith("QUILLET_") and name != "CXX"}


def bash(script, *args, cxx=None):
    env = dict(ENVIRONMENT, **({"CXX": cxx} if cxx else {}))
    return subprocess.run(["bash", "-c", 'source "$0/report.sh"; source "$0/configure.sh"; ' + script, LIB,
                           *args], capture_output=True, text=True, timeout=300, cwd=ROOT, env=env)


def cache(folder, **entries):
    folder.mkdir(exist_ok=True)
    (folder / "CMakeCache.txt").write_text(
        "".join("%s:FILEPATH=%s\n" % (name, value) for name, value in entries.items()))


@pytest.fixture
def venv(tmp_path):
    """A venv's marks: its interpreter's path and its pyvenv.cfg, made an hour ago."""
    (tmp_path / "venv" / "bin").mkdir(parents=True)
    config = tmp_path / "venv" / "pyvenv.cfg"
    config.write_text("home = /usr/bin\n")
    hour_ago = os.path.getmtime(config) - 3600
    os.utime(config, (hour_ago, hour_ago))
    return tmp_path / "venv"


@pytest.mark.skipif(CXX is None or CLANG is None, reason="needs c++ and clang++-16")
@pytest.mark.parametrize("cached_compiler, cxx, python, fresh", [
    (CXX, None, None, None),
    (CXX, "g++", None, None),           # another name of the same compiler
    (CXX, "g++ -O2", None, None),       # CXX with flags after the compiler
    (CLANG, None, None, "configured for %s, now for c++" % CLANG),
    (CXX, "clang++-16", None, "configured for %s, now for clang++-16" % CXX),
    ("/gone/c++", None, None, "configured for /gone/c++, now for c++"),
    (CXX, None, "same", None),
    (CXX, None, "other", "configured for /elsewhere/bin/python, now for VENV/bin/python"),
    (CXX, None, "made anew", "configured before VENV was made anew"),
])
def test_a_folder_is_configured_afresh_when_its_compiler_or_python_changed(
        tmp_path, venv, cached_compiler, cxx, python, fresh):
    folder = tmp_path / "build"
    python_path = str(venv / "bin" / "python")
    entries = {"CMAKE_CXX_COMPILER": cached_compiler}
    if python:
        entries["Python_EXECUTABLE"] = "/elsewhere/bin/python" if python == "other" else python_path
    cache(folder, **entries)
    if python == "made anew":  # after the configure, half an hour ago
        half_hour_ago = os.path.getmtime(folder / "CMakeCache.txt") - 1800
        os.utime(folder / "CMakeCache.txt", (half_hour_ago, half_hour_ago))
        os.utime(venv / "pyvenv.cfg")
    done = bash('needs_fresh "$1" "$2"', str(folder), python_path if python else "", cxx=cxx)
    if fresh is None:
        assert (done.returncode, done.stdout) == (1, ""), done.stdout + done.stderr
    else:
        assert done.returncode == 0, done.stderr
        assert done.stdout == "    %s/: %s; configuring it afresh\n" % (folder, fresh.replace("VENV", str(venv)))


def test_a_folder_never_configured_needs_no_fresh_configure(tmp_path):
    done = bash('needs_fresh "$1"', str(tmp_path / "build"))
    assert (done.returncode, done.stdout) == (1, "")


@pytest.mark.skipif(CXX is None or CLANG is None or shutil.which("cmake") is None,
                    reason="needs c++, clang++-16 and cmake")
def test_a_folder_that_refused_a_compiler_builds_with_the_next_one(tmp_path):
    # Debian 12's clang 16 with g++ 12's library has no <expected>: the configure refuses it.
    folder = str(tmp_path / "build")
    options = "-DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCHMARKS=OFF -DQUILLET_INSTALL=OFF"
    refused = bash('configure "$1" ' + options, folder, cxx="clang++-16")
    assert refused.returncode != 0
    assert "offers no std::expected" in refused.stdout
    taken = bash('configure "$1" ' + options, folder)
    assert taken.returncode == 0, taken.stdout + taken.stderr
    assert taken.stdout == "    %s/: configured for %s, now for c++; configuring it afresh\n" % (folder, CLANG)
    # Configured again with nothing changed, it keeps its cache and its CMakeFiles/.
    kept = tmp_path / "build" / "CMakeFiles" / "kept"
    kept.write_text("")
    again = bash('configure "$1" ' + options, folder)
    assert (again.returncode, again.stdout) == (0, ""), again.stderr
    assert kept.exists()
