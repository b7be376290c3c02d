"""A configure that lacks a build prerequisite names what to install, and one for
another system than Linux says so (cmake/prerequisites.cmake, python/find_python.cmake).
The module's configure is tried for CPython and for PyPy, whichever runs the tests."""

import os
import platform
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
CMAKE = shutil.which("cmake")
GXX = shutil.which("g++")


def interpreter(implementation, command):
    """The interpreter of IMPLEMENTATION: the one running the tests, else COMMAND on PATH."""
    path = sys.executable if platform.python_implementation() == implementation else shutil.which(command)
    return pytest.param(path, id=implementation,
                        marks=pytest.mark.skipif(path is None, reason="needs %s on PATH" % command))


# Each interpreter the module builds for.
INTERPRETERS = [interpreter("CPython", "python3"), interpreter("PyPy", "pypy3")]


def compiler_lacks(what):
    return ("offers no %s, which quillet needs: it is written in C++23. Use g++ 12 or newer, or "
            "clang 19 or newer, for example CXX=g++-12 pip install . cmake "
            "-DCMAKE_CXX_COMPILER=g++-12 ... (in a build folder configured before, remove "
            "CMakeCache.txt first)" % what)


def described(python):
    """PYTHON's implementation and version ("CPython", (3, 11, 7))."""
    done = subprocess.run([python, "-c", "import platform, sys; "
                           "print(platform.python_implementation(), *sys.version_info[:3])"],
                          capture_output=True, text=True, timeout=60, check=True)
    implementation, *version = done.stdout.split()
    return implementation, tuple(int(part) for part in version)


def python_lacks_headers(implementation, version):
    """The advice after the name of a Python without headers."""
    versioned = "python3.%d-dev" % version[1] if implementation == "CPython" else "python3.X-dev"
    return ("The module quillet_py is built against the C headers of the Python that will import "
            "it. Install them with the system's package manager: Debian, Ubuntu: apt-get install "
            "python3-dev (or %s) for CPython apt-get install pypy3-dev for PyPy Fedora: dnf "
            "install python3-devel for CPython dnf install pypy3-devel for PyPy or build for "
            "another Python, one that has its headers: /path/to/python -m pip install . cmake "
            "-DPython_EXECUTABLE=/path/to/python ..." % versioned)


def configure(build, *args):
    done = subprocess.run(
        [CMAKE, "-S", ROOT, "-B", str(build), "-G", "Ninja", "-DQUILLET_BUILD_TESTS=OFF",
         "-DQUILLET_BUILD_BENCHMARKS=OFF", "-DQUILLET_BUILD_PYTHON=OFF"] + list(args),
        capture_output=True, text=True, timeout=120)
    # CMake wraps a message to its own line width; compare the words.
    return done.returncode, " ".join(done.stderr.split())


def wrapped_gxx(folder, flag):
    """g++ with FLAG after the build's own flags, so that it wins."""
    path = folder / "cxx"
    path.write_text('#!/bin/sh\nexec %s "$@" %s\n' % (GXX, flag))
    path.chmod(0o755)
    return str(path)


def headerless_python(folder, include, python):
    """PYTHON, reporting INCLUDE as its headers' folder, as one without them does."""
    site = folder / "site"
    site.mkdir()
    (site / "sitecustomize.py").write_text(
        "import sysconfig\n"
        "own = sysconfig.get_path\n"
        "sysconfig.get_path = lambda name, *args, **kwargs: (\n"
        "    %r if name in ('include', 'platinclude') else own(name, *args, **kwargs))\n"
        % str(include))
    path = folder / "python"
    path.write_text('#!/bin/sh\nPYTHONPATH=%s exec %s "$@"\n' % (site, python))
    path.chmod(0o755)
    return str(path)


pytestmark = pytest.mark.skipif(CMAKE is None or shutil.which("ninja") is None,
                                reason="needs cmake and ninja on PATH")


def test_the_library_needs_no_headers_beyond_the_compilers_own(tmp_path):
    # Every include search re-rooted under an empty folder finds nothing, and yet the
    # library configures: it has no prerequisite of its own.
    status, errors = configure(tmp_path / "build", "-DCMAKE_FIND_ROOT_PATH=%s" % (tmp_path / "empty"),
                               "-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY")
    assert status == 0, errors


@pytest.mark.skipif(GXX is None, reason="needs g++ to stand in for an older compiler")
@pytest.mark.parametrize("flag, what", [
    ("-std=c++20", "std::expected (<expected>)"),
    ("-fno-coroutines", "coroutines (<coroutine>)"),
])
def test_a_compiler_without_a_cxx23_part_is_named_with_the_ones_that_have_it(tmp_path, flag, what):
    compiler = wrapped_gxx(tmp_path, flag)
    status, errors = configure(tmp_path / "build", "-DCMAKE_CXX_COMPILER=" + compiler)
    assert status != 0
    assert ("The C++ compiler %s (GNU " % compiler) in errors
    assert compiler_lacks(what) in errors


def test_a_build_for_another_system_than_linux_stops_with_one_message(tmp_path):
    # Named as the target of a cross build: what the library needs is the target's.
    status, errors = configure(tmp_path / "build", "-DCMAKE_SYSTEM_NAME=FreeBSD")
    assert status != 0
    assert ("quillet runs on Linux only, and this build is for FreeBSD: the library uses interfaces "
            "of Linux (eventfd, mremap). Build it on Linux, or for Linux.") in errors
    assert errors.count("CMake Error") == 1, errors


def test_a_complete_system_configures(tmp_path):
    status, errors = configure(tmp_path / "build")
    assert status == 0, errors


@pytest.mark.parametrize("interpreter", INTERPRETERS)
@pytest.mark.parametrize("named_by", ["the build", "the interpreter"])
def test_a_python_without_headers_is_named_with_the_packages_that_bring_them(tmp_path, named_by, interpreter):
    empty = tmp_path / "include"
    empty.mkdir()
    if named_by == "the build":  # as pip's backend names the interpreter's own folder
        python = interpreter
        hints = ["-DPython_EXECUTABLE=" + python, "-DPython_INCLUDE_DIR=%s" % empty]
    else:
        python = headerless_python(tmp_path, empty, interpreter)
        hints = ["-DPython_EXECUTABLE=" + python]
    status, errors = configure(tmp_path / "build", "-DQUILLET_BUILD_PYTHON=ON", *hints)
    assert status != 0
    implementation, version = described(interpreter)
    which = "%s %d.%d.%d (%s)" % (implementation, *version, python)
    assert ("The headers of %s are missing: no Python.h in %s. " % (which, empty)) in errors
    assert python_lacks_headers(implementation, version) in errors
    # The one message, not FindPython's errors before it.
    assert errors.count("CMake Error") == 1, errors


@pytest.mark.parametrize("interpreter", INTERPRETERS)
def test_a_python_with_headers_configures_the_module(tmp_path, interpreter):
    status, errors = configure(tmp_path / "build", "-DQUILLET_BUILD_PYTHON=ON",
                               "-DPython_EXECUTABLE=" + interpreter)
    assert status == 0, errors
