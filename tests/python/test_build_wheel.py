"""What the installed wheel holds beside the module: the stub once, as a stub-only
package that type checkers and editors find (python/CMakeLists.txt). Looked at in the
venv of each interpreter, where the scripts install the module."""

import os
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
# A distribution's files, one a line; none when it is not installed as one.
LIST_FILES = """import importlib.metadata
try:
    print("\\n".join(str(path) for path in importlib.metadata.files("quillet_py")))
except importlib.metadata.PackageNotFoundError:
    pass
"""


def installed_files(venv):
    python = os.path.join(ROOT, venv, "bin", "python")
    if not os.path.exists(python):
        pytest.skip("%s is not made yet" % venv)
    done = subprocess.run([python, "-c", LIST_FILES], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    if not done.stdout:
        pytest.skip("the module is not installed as a distribution in %s" % venv)
    return done.stdout.splitlines()


@pytest.mark.parametrize("venv", [".venv-cpython", ".venv-pypy"])
def test_the_wheel_carries_the_stub_once_as_a_stub_only_package(venv):
    files = installed_files(venv)
    assert [path for path in files if path.endswith(".pyi")] == ["quillet_py-stubs/__init__.pyi"]
    assert "quillet_py-stubs/py.typed" in files
