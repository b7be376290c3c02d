"""The scripts' build folders are the configure presets of CMakePresets.json, and a build
folder follows its inputs: one configured for another compiler or Python is configured
afresh, any other keeps its cache (scripts/lib/configure.sh)."""

import json
import os
import re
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


def bash(script, *args, cxx=None, cwd=ROOT):
    env = dict(ENVIRONMENT, **({"CXX": cxx} if cxx else {}))
    return subprocess.run(["bash", "-c", 'source "$0/report.sh"; source "$0/configure.sh"; ' + script, LIB,
                           *args], capture_output=True, text=True, timeout=300, cwd=cwd, env=env)


def presets():
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        return [preset["name"] for preset in json.load(f)["configurePresets"] if not preset.get("hidden")]


def preset_folder(preset, cwd=ROOT):
    done = bash('preset_folder "$1"', preset, cwd=cwd)
    assert done.returncode == 0 and done.stdout.endswith("\n"), done.stderr
    return done.stdout[:-1]


@pytest.fixture
def tree(tmp_path):
    """This tree without its build folders and venvs, as links in a folder of the test's
    own, so that a configure there leaves this tree's build folders alone."""
    root = tmp_path / "tree"
    root.mkdir()
    for name in os.listdir(ROOT):
        if not name.startswith((".", "build")):
            (root / name).symlink_to(os.path.join(ROOT, name))
    return root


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
def test_a_folder_that_refused_a_compiler_builds_with_the_next_one(tree):
    # Debian 12's clang 16 with g++ 12's library has no <expected>: the configure refuses it.
    folder = preset_folder("default", cwd=tree)
    options = "-DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCHMARKS=OFF -DQUILLET_INSTALL=OFF"
    refused = bash("configure default " + options, cxx="clang++-16", cwd=tree)
    assert refused.returncode != 0
    assert "offers no std::expected" in refused.stdout
    taken = bash("configure default " + options, cwd=tree)
    assert taken.returncode == 0, taken.stdout + taken.stderr
    assert taken.stdout == "    %s/: configured for %s, now for c++; configuring it afresh\n" % (folder, CLANG)
    # Configured again with nothing changed, it keeps its cache and its CMakeFiles/.
    kept = tree / folder / "CMakeFiles" / "kept"
    kept.write_text("")
    again = bash("configure default " + options, cwd=tree)
    assert (again.returncode, again.stdout) == (0, ""), again.stderr
    assert kept.exists()


@pytest.mark.skipif(CXX is None or CLANG is None, reason="needs c++ and clang++-16")
@pytest.mark.parametrize("preset, cached_compiler, cxx, python, fresh", [
    ("default", CXX, None, None, None),
    ("default", CLANG, None, None, "configured for %s, now for c++" % CLANG),
    # The fuzz build names its compiler, which CXX does not change.
    ("fuzz", CLANG, "g++", None, None),
    ("fuzz", CXX, None, None, "configured for %s, now for clang++-16" % CXX),
    ("asan", CXX, None, "same", None),
    ("asan", CXX, None, "other", "configured for /elsewhere/bin/python, now for VENV/bin/python"),
])
def test_a_preset_is_configured_afresh_for_its_own_compiler_and_python(
        tree, venv, preset, cached_compiler, cxx, python, fresh):
    folder = preset_folder(preset, cwd=tree)
    python_path = str(venv / "bin" / "python")
    entries = {"CMAKE_CXX_COMPILER": cached_compiler}
    if python:
        entries["Python_EXECUTABLE"] = "/elsewhere/bin/python" if python == "other" else python_path
    cache(tree / folder, **entries)
    # What the configure runs, in place of running it.
    done = bash('quietly() { echo "$*"; }; configure "$@"', preset,
                *(["--python", python_path] if python else []), cxx=cxx, cwd=tree)
    assert done.returncode == 0, done.stderr
    said = ""
    if fresh is not None:
        said = "    %s/: %s; configuring it afresh\n" % (folder, fresh.replace("VENV", str(venv)))
    command = "cmake %s--preset %s" % ("" if fresh is None else "--fresh ", preset)
    if python:
        command += " -DPython_EXECUTABLE=" + python_path
    assert done.stdout == said + command + "\n"


@pytest.mark.skipif(shutil.which("cmake") is None or shutil.which("ninja") is None,
                    reason="needs cmake and ninja on PATH")
def test_the_scripts_find_the_folder_and_compiler_of_each_preset_where_cmake_does(tmp_path):
    # A project that only says what CMake made of each preset, beside the tree's presets.
    shutil.copy(os.path.join(ROOT, "CMakePresets.json"), tmp_path)
    (tmp_path / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.24)\nproject(presets NONE)\n"
        'message(STATUS "folder: ${CMAKE_BINARY_DIR}; compiler: ${CMAKE_CXX_COMPILER}")\n')
    folders = []
    for preset in presets():
        done = subprocess.run(["cmake", "--preset", preset], capture_output=True, text=True, timeout=120,
                              cwd=tmp_path, env=ENVIRONMENT)
        assert done.returncode == 0, done.stdout + done.stderr
        folder, compiler = re.search(r"^-- folder: (.*); compiler: (.*)$", done.stdout, re.M).groups()
        assert os.path.join(str(tmp_path), preset_folder(preset, cwd=tmp_path)) == folder
        found = bash('preset_value "$1" CMAKE_CXX_COMPILER', preset, cwd=tmp_path)
        assert found.stdout == compiler + "\n", found.stderr
        folders.append(os.path.relpath(folder, str(tmp_path)))
    # One folder each, and git never tracks what a build leaves there.
    assert len(set(folders)) == len(folders), folders
    if os.path.exists(os.path.join(ROOT, ".git")):
        for folder in folders:
            ignored = subprocess.run(["git", "-C", ROOT, "check-ignore", "-q", folder + "/"], timeout=60)
            assert ignored.returncode == 0, "%s/ is not ignored by git" % folder
