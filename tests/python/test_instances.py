"""Instances that the constructor did not make, and first arguments of __new__ that are
not the class.

Each case runs in a child process: before these were refused, they crashed the
interpreter or corrupted its heap.
"""

import subprocess
import sys
import textwrap

import pytest

from conftest import IS_PYPY
from peer import Peer

CHILD_PRELUDE = """
import gc, sys
from quillet_py import HdcClient
ADDR = sys.argv[1]
CALLS = [
    lambda c: c.list_targets(), lambda c: c.connect_device("dev"), lambda c: c.shell("ls"),
    lambda c: c.file_send("a", "b"), lambda c: c.file_recv("a", "b"), lambda c: c.fport("tcp:1", "tcp:2"),
    lambda c: c.rport("tcp:1", "tcp:2"), lambda c: c.fport_remove("tcp:1 tcp:2"), lambda c: c.install(["a.hap"]),
    lambda c: c.uninstall("com.x"), lambda c: c.hilog(None), lambda c: c.wait_for_device(),
]

def outcome(call):
    try:
        return "returned %r" % (call(),)
    except BaseException as error:
        return "%s: %s" % (type(error).__name__, error)
"""

# Ways to get an instance whose memory the constructor never filled: (how, whether the
# interpreter itself may refuse it first). A replaced __new__ gets through on both.
BARE_INSTANCES = {
    "object.__new__": ("instance = object.__new__(HdcClient)", True),
    "deleted __new__": ("del HdcClient.__new__\ninstance = HdcClient()", True),
    "replaced __new__": ("HdcClient.__new__ = staticmethod(lambda cls, *a: object.__new__(cls))\n"
                         "instance = HdcClient(ADDR)", False),
}


def run_child(body, addr):
    code = CHILD_PRELUDE + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", code, addr], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


@pytest.fixture
def listening_peer():
    with Peer({"default": [{"handshake": 44}, {"hold": True}]}) as peer:
        yield peer


@pytest.mark.parametrize("make, may_be_refused", BARE_INSTANCES.values(), ids=BARE_INSTANCES)
def test_every_method_refuses_an_instance_without_a_client(listening_peer, make, may_be_refused):
    body = "try:\n" + textwrap.indent(make, "    ") + """
except TypeError as refused:
    print("refused by the interpreter:", refused)
    sys.exit(0)
for call in CALLS:
    print(outcome(lambda: call(instance)))
del instance
gc.collect()
print("deallocated")
"""
    lines = run_child(body, listening_peer.addr)
    if may_be_refused and lines[0].startswith("refused by the interpreter:"):
        return
    assert lines == ["RuntimeError: Not connected to HDC server"] * 12 + ["deallocated"]
    assert not listening_peer.report(), "nothing was connected"


NOT_A_SUBTYPE = "TypeError: builtins.HdcClient.__new__(%s): %s is not a subtype of builtins.HdcClient"
NOT_A_TYPE = "TypeError: builtins.HdcClient.__new__(X): X is not a type object (%s)"

# (first argument of HdcClient.__new__, what it raises): types that are not the class, and
# objects that are no type at all, which PyPy hands to the new slot as they are.
FOREIGN_FIRST_ARGUMENTS = [
    ("object", NOT_A_SUBTYPE % ("object", "object")),
    ("bytes", NOT_A_SUBTYPE % ("bytes", "bytes")),
    ("int", NOT_A_SUBTYPE % ("int", "int")),
    ("5", NOT_A_TYPE % "int"),
    ("None", NOT_A_TYPE % "NoneType"),
    ("'builtins.HdcClient'", NOT_A_TYPE % "str"),
    ("object()", NOT_A_TYPE % "object"),
    ("HdcClient.shell", NOT_A_TYPE % "method_descriptor"),
]


@pytest.mark.parametrize("first, raised", FOREIGN_FIRST_ARGUMENTS, ids=[f for f, _ in FOREIGN_FIRST_ARGUMENTS])
def test_new_refuses_a_first_argument_that_is_not_the_class(listening_peer, first, raised):
    lines = run_child("""
        print(outcome(lambda: HdcClient.__new__(%s, ADDR)))
        gc.collect()
    """ % first, listening_peer.addr)
    assert lines == [raised]
    assert not listening_peer.report(), "the type is checked before anything is connected"


def test_a_subclass_cannot_be_instantiated(listening_peer):
    # CPython refuses the class statement; PyPy lets it through but not its instances.
    lines = run_child("""
        def make():
            class Derived(HdcClient):
                pass
            return Derived(ADDR)
        print(outcome(make))
    """, listening_peer.addr)
    assert lines == ["TypeError: type 'builtins.HdcClient' is not an acceptable base type"]
