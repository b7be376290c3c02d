"""The build writes the Python surface from the stub (python/surface_from_stub.py) and
stops, naming the line, at a stub that says what the module cannot do, so that the stub
never declares more than the module takes."""

import os
import subprocess
import sys

import pytest

from stub import STUB

WRITER = os.path.join(os.path.dirname(STUB), "surface_from_stub.py")
KINDS = "str, bool, Sequence[str], str | None"
TRAILER = "\n\ndef connect(addr: str) -> HdcClient: ...\n"

# (id, text replaced in the stub, its replacement, the line the writer names (its first
# line that holds this), message). The first case is the stub itself.
REFUSED = [
    ("the stub", "", "", None, None),
    ("a parameter of another kind", "command: str)", "command: int)", "command: int",
     "shell: parameter command should be annotated with one of %s, not int" % KINDS),
    ("a parameter without annotation", "command: str)", "command)", "def shell",
     "shell: parameter command should be annotated with one of %s, not None" % KINDS),
    ("a default of a text", "command: str)", "command: str = 'ls')", "def shell",
     "shell: parameter command: only a flag (bool) may have a default, and that is False"),
    ("a default of True", "keep_data: bool = False", "keep_data: bool = True", "keep_data: bool = True",
     "uninstall: parameter keep_data: only a flag (bool) may have a default, and that is False"),
    ("a keyword-only parameter", "def shell(self, command", "def shell(self, *, command", "def shell",
     "shell: only plain parameters can be written as a text signature"),
    ("a parameter list without self", "def shell(self, command", "def shell(command", "def shell",
     "shell: the first parameter should be self"),
    ("a private method", "def shell(", "def _shell(", "def _shell",
     "_shell: only __new__ and public methods can be declared"),
    ("a method without docstring", '"""Execute a shell command', 'text = """Execute a shell command', "def shell",
     "shell has no docstring"),
    ("a class attribute", '    """Python wrapper for HDC client"""\n',
     '    """Python wrapper for HDC client"""\n    version: str\n', "version: str",
     "HdcClient should declare methods alone"),
    ("no __new__", "def __new__(cls, addr: str)", "def open(self, addr: str)", "class HdcClient",
     "HdcClient declares no __new__ to take its signature from"),
    ("a second class", "@final\nclass HdcClient:", "class Other:\n    pass\n\n\n@final\nclass HdcClient:",
     '"""HDC Python module', "the stub should declare one class, not 2"),
    ("a module function", None, TRAILER, "def connect(",
     "the module defines no functions, so the stub declares none: connect"),
]


def stub_text():
    with open(STUB, encoding="utf-8") as stub:
        return stub.read()


@pytest.mark.parametrize("old, new, at, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_the_writer_refuses_what_the_module_cannot_do(tmp_path, old, new, at, message):
    text = stub_text()
    if old is None:
        text += new
    else:
        assert old in text
        text = text.replace(old, new, 1)
    stub = tmp_path / "quillet_py.pyi"
    stub.write_text(text, encoding="utf-8")
    header = tmp_path / "surface.hpp"
    done = subprocess.run([sys.executable, WRITER, str(stub), str(header)], capture_output=True, text=True,
                          timeout=60)
    if message is None:
        assert done.returncode == 0, done.stderr
        assert header.exists()
        return
    line = next(number for number, content in enumerate(text.splitlines(), 1) if at in content)
    assert done.returncode == 1
    assert done.stderr == "%s:%d: %s\n" % (stub, line, message)
    assert not header.exists(), "nothing is written for a stub that is refused"
