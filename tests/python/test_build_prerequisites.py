"""A configure that lacks a build prerequisite names what to install
(cmake/prerequisites.cmake)."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
CMAKE = shutil.which("cmake")
GXX = shutil.which("g++")

def compiler_lacks(what):
    return ("offers no %s, which quillet needs: it is written in C++23. Use g++ 12 or newer, or "
            "clang 19 or newer, for example CXX=g++-12 pip install . cmake "
            "-DCMAKE_CXX_COMPILER=g++-12 ... (in a build folder configured before, remove "
            "CMakeCache.txt first)" % what)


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


def test_a_complete_system_configures(tmp_path):
    status, errors = configure(tmp_path / "build")
    assert status == 0, errors
