"""What the installed wheel holds beside the module: the stub once, as a stub-only
package that type checkers and editors find (python/CMakeLists.txt)."""

import importlib.metadata

import pytest


def installed_files():
    try:
        return [str(path) for path in importlib.metadata.files("quillet_py")]
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the module is not installed as a distribution here (a build folder on the path)")


def test_the_wheel_carries_the_stub_once_as_a_stub_only_package():
    files = installed_files()
    assert [path for path in files if path.endswith(".pyi")] == ["quillet_py-stubs/__init__.pyi"]
    assert "quillet_py-stubs/py.typed" in files
