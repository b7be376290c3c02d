"""Conversions that run Python code or have rules of their own: packages, flags, hilog."""

import pytest

from conftest import IS_PYPY, reply, serve
from peer import packets
from quillet_py import HdcClient

SEQUENCE_MESSAGE = "argument 'packages': a single str is not accepted where a sequence of str is expected"


class Text(str):
    pass


class Paths(object):
    """A sequence whose length and iteration are scripted."""

    def __init__(self, items, length=None, fail=None):
        self.items, self.length, self.fail = items, length, fail

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        for item in self.items:
            yield item
        if self.fail is not None:
            raise self.fail


class Cursor(object):
    """Iterable but no sequence."""

    def __iter__(self):
        return iter(["app.hap"])


class bool_(object):
    """Passes for a numpy boolean scalar: the module knows those by module and type name."""

    __module__ = "numpy"

    def __init__(self, action):
        self.action = action

    def __bool__(self):
        return self.action()


class NoBool(object):
    pass


NoBool.__name__ = "bool_"
NoBool.__qualname__ = "bool_"
NoBool.__module__ = "numpy"


def raise_(error):
    def action():
        raise error
    return action


# (packages, exception type, message) refused before anything is sent.
REFUSED_PACKAGES = [
    ("app.hap", TypeError, SEQUENCE_MESSAGE),
    (Text("app.hap"), TypeError, SEQUENCE_MESSAGE),
    ({"app.hap"}, TypeError, "argument 'packages': 'set' object cannot be converted to 'Sequence'"),
    ((p for p in ["app.hap"]), TypeError, "argument 'packages': 'generator' object cannot be converted to 'Sequence'"),
    (Cursor(), TypeError, "argument 'packages': 'Cursor' object cannot be converted to 'Sequence'"),
    (None, TypeError, "argument 'packages': 'NoneType' object cannot be converted to 'Sequence'"),
    ({"app.hap": 1}, TypeError, "argument 'packages': 'dict' object cannot be converted to 'Sequence'"),
    (["a.hap", 1], TypeError, "argument 'packages': 'int' object cannot be converted to 'str'"),
    ((b"a.hap",), TypeError, "argument 'packages': 'bytes' object cannot be converted to 'str'"),
    (Paths(["a.hap"], fail=TypeError("no more paths")), TypeError, "argument 'packages': no more paths"),
    (Paths(["a.hap"], fail=ValueError("broken source")), ValueError, "broken source"),
    (Paths(["a.hap"], fail=RuntimeError("broken source")), RuntimeError, "broken source"),
]


@pytest.mark.parametrize("packages, kind, message", REFUSED_PACKAGES, ids=[m for _, _, m in REFUSED_PACKAGES])
def test_refused_packages(connected, packages, kind, message):
    with pytest.raises(kind) as raised:
        connected.client.install(packages)
    assert type(raised.value) is kind
    assert raised.value.args == (message,)
    connected.assert_untouched_and_usable()


def test_iteration_error_other_than_type_error_is_the_same_object(connected):
    error = KeyError("gone")
    with pytest.raises(KeyError) as raised:
        connected.client.install(Paths(["a.hap"], fail=error))
    assert raised.value is error
    connected.assert_untouched_and_usable()


def test_type_error_subclass_is_not_wrapped(connected):
    class PathError(TypeError):
        pass

    error = PathError("own kind")
    with pytest.raises(PathError) as raised:
        connected.client.install(Paths([], fail=error))
    assert raised.value is error


def test_wrapped_type_error_keeps_its_cause(connected):
    cause = KeyError("root")
    error = TypeError("bad item")
    error.__cause__ = cause
    with pytest.raises(TypeError) as raised:
        connected.client.install(Paths([], fail=error))
    assert raised.value.args == ("argument 'packages': bad item",)
    assert raised.value.__cause__ is cause
    connected.assert_untouched_and_usable()


INSTALL_DONE = reply("[Info]App install path:x msg:install bundle successfully.")

# (packages, command sent): the length only sizes a reservation and may fail or lie.
ACCEPTED_PACKAGES = [
    (["a.hap", "b.hsp"], b"install a.hap b.hsp"),
    (("a.hap",), b"install a.hap"),
    ([Text("c.hap")], b"install c.hap"),
    (range(0), b"install "),
    (Paths(["a.hap"], length=RuntimeError("no length")), b"install a.hap"),
    (Paths(["a.hap", "b.hap"], length=10 ** 12), b"install a.hap b.hap"),
    (Paths(["a.hap"], length=0), b"install a.hap"),
]


@pytest.mark.parametrize("packages, command", ACCEPTED_PACKAGES, ids=[c.decode() for _, c in ACCEPTED_PACKAGES])
def test_accepted_packages(packages, command):
    with serve(INSTALL_DONE) as peer:
        client = HdcClient(peer.addr)
        assert client.install(packages) == INSTALL_DONE["send"]
        assert packets(peer.report()[0].received)[1:] == [command]


class Halt(BaseException):
    """The caller's own exception that is no Exception."""


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt(), SystemExit(2), Halt("stop")],
                         ids=["KeyboardInterrupt", "SystemExit", "BaseException subclass"])
def test_an_interrupt_from_the_length_of_packages_passes_through(interrupt):
    # An Exception from the length is ignored (ACCEPTED_PACKAGES); one that is none ends the call.
    with serve(INSTALL_DONE) as peer:
        client = HdcClient(peer.addr)
        with pytest.raises(BaseException) as raised:
            client.install(Paths(["a.hap"], length=interrupt))
        assert raised.value is interrupt
        assert client.install(["b.hap"]) == INSTALL_DONE["send"]
        assert packets(peer.report()[0].received)[1:] == [b"install b.hap"]


# (flag value given as compress=..., exception type, message, or None when accepted)
FAKE_NUMPY_FLAGS = [
    (bool_(lambda: True), None, None),
    (bool_(lambda: False), None, None),
    (bool_(lambda: 1), TypeError, "argument 'compress': 'int' object cannot be converted to 'bool'"),
    (bool_(raise_(ValueError("no truth"))), ValueError, "no truth"),
    (bool_(raise_(TypeError("no truth"))), TypeError, "argument 'compress': no truth"),
    (NoBool(), TypeError,
     "argument 'compress': object of type '<class 'numpy.bool_'>' does not define a '__bool__' conversion"),
]


@pytest.mark.parametrize("flag, kind, message", FAKE_NUMPY_FLAGS)
def test_numpy_like_flags(connected, flag, kind, message):
    if kind is None:
        with serve(reply("FileTransfer finish")) as peer:
            expected = b"file send -z l r" if flag.action() else b"file send l r"
            assert HdcClient(peer.addr).file_send("l", "r", compress=flag) == "FileTransfer finish"
            assert packets(peer.report()[0].received)[1:] == [expected]
        return
    with pytest.raises(kind) as raised:
        connected.client.file_send("l", "r", compress=flag)
    assert type(raised.value) is kind
    assert raised.value.args == (message,)
    connected.assert_untouched_and_usable()


def test_real_numpy_booleans():
    numpy = pytest.importorskip("numpy")
    with serve(reply("FileTransfer finish")) as peer:
        client = HdcClient(peer.addr)
        client.file_recv("r", "l", compress=numpy.bool_(True), hold_timestamp=numpy.False_,
                         sync_mode=numpy.True_, mode_sync=numpy.bool_(False))
        assert packets(peer.report()[0].received)[1:] == [b"file recv -sync -z r l"]


class Reentrant(object):
    """A sequence whose iteration calls the client that is converting it."""

    def __init__(self, client):
        self.client = client

    def __len__(self):
        return 1

    def __getitem__(self, index):
        return self.client.list_targets()

    def __iter__(self):
        yield self.client.list_targets()


@pytest.mark.parametrize("call", [
    lambda c: c.install(Reentrant(c)),
    lambda c: c.file_send("l", "r", mode_sync=bool_(lambda: c.shell("inner"))),
], ids=["packages iteration", "flag __bool__"])
def test_reentrant_call_is_already_borrowed(connected, call):
    with pytest.raises(RuntimeError) as raised:
        call(connected.client)
    assert raised.value.args == ("Already borrowed",)
    connected.assert_untouched_and_usable()


@pytest.mark.parametrize("args, command", [
    (None, b"hilog"),
    ("", b"hilog "),
    ("-t MyTag", b"hilog -t MyTag"),
    (Text("-x"), b"hilog -x"),
])
def test_hilog_arguments(args, command):
    with serve(reply("line 1\n"), reply("line 2"), reply("")) as peer:
        assert HdcClient(peer.addr).hilog(args) == "line 1\nline 2"
        assert packets(peer.report()[0].received)[1:] == [command]


def interrupting_type(attribute, interrupt):
    """A class whose `attribute` (looked up while an error message is worded) raises `interrupt`."""
    class Interrupting(type):
        def __getattribute__(cls, name):
            if name == attribute:
                raise interrupt
            return type.__getattribute__(cls, name)
    return Interrupting("Odd", (), {})


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_interrupt_while_a_flag_error_is_worded_passes_through(connected, interrupt):
    with pytest.raises(interrupt):
        connected.client.file_send("l", "r", compress=interrupting_type("__module__", interrupt)())
    connected.assert_untouched_and_usable()


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_interrupt_while_a_type_name_is_looked_up_passes_through(connected, interrupt):
    # CPython reads a heap type's qualified name from the type itself and runs no code.
    value = interrupting_type("__qualname__", interrupt)()
    if IS_PYPY:
        with pytest.raises(interrupt):
            connected.client.shell(value)
    else:
        with pytest.raises(TypeError, match=r"^argument 'command': 'Odd' object cannot be converted to 'str'$"):
            connected.client.shell(value)
    connected.assert_untouched_and_usable()
