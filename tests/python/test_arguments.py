"""Argument errors: exact texts, raised before anything is sent, object usable afterwards."""

import pytest

from quillet_py import HdcClient
from stub import stub_methods, stub_parameters


class Text(str):
    pass


# (call, exception type, message). Each call gets a connected client.
CALL_ERRORS = [
    # one parameter
    (lambda c: c.shell(), TypeError, "HdcClient.shell() missing 1 required positional argument: 'command'"),
    (lambda c: c.shell("a", "b"), TypeError, "HdcClient.shell() takes 1 positional arguments but 2 were given"),
    (lambda c: c.shell(cmd="ls"), TypeError, "HdcClient.shell() got an unexpected keyword argument 'cmd'"),
    (lambda c: c.shell("ls", command="ls"), TypeError, "HdcClient.shell() got multiple values for argument 'command'"),
    (lambda c: c.shell(a=1, b=2), TypeError, "HdcClient.shell() got an unexpected keyword argument 'a'"),
    (lambda c: c.shell(**{"\udc80": 1}), TypeError, "HdcClient.shell() got an unexpected keyword argument '\udc80'"),
    (lambda c: c.hilog(), TypeError, "HdcClient.hilog() missing 1 required positional argument: 'args'"),
    (lambda c: c.connect_device(), TypeError,
     "HdcClient.connect_device() missing 1 required positional argument: 'device_id'"),
    (lambda c: c.fport_remove(), TypeError,
     "HdcClient.fport_remove() missing 1 required positional argument: 'task_str'"),
    # two parameters
    (lambda c: c.fport(), TypeError, "HdcClient.fport() missing 2 required positional arguments: 'local' and 'remote'"),
    (lambda c: c.fport("tcp:1"), TypeError, "HdcClient.fport() missing 1 required positional argument: 'remote'"),
    (lambda c: c.fport(remote="tcp:1"), TypeError, "HdcClient.fport() missing 1 required positional argument: 'local'"),
    (lambda c: c.rport(), TypeError, "HdcClient.rport() missing 2 required positional arguments: 'remote' and 'local'"),
    (lambda c: c.fport("a", "b", "c"), TypeError, "HdcClient.fport() takes 2 positional arguments but 3 were given"),
    (lambda c: c.fport("a", "b", remote="c"), TypeError, "HdcClient.fport() got multiple values for argument 'remote'"),
    # three parameters
    (lambda c: c.install(), TypeError, "HdcClient.install() missing 1 required positional argument: 'packages'"),
    (lambda c: c.install([], True, True, True), TypeError,
     "HdcClient.install() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda c: c.install([], True, replace=False), TypeError,
     "HdcClient.install() got multiple values for argument 'replace'"),
    (lambda c: c.uninstall(package="p", keep=True), TypeError,
     "HdcClient.uninstall() got an unexpected keyword argument 'keep'"),
    (lambda c: c.uninstall(keep_data=True), TypeError,
     "HdcClient.uninstall() missing 1 required positional argument: 'package'"),
    # six parameters
    (lambda c: c.file_send(), TypeError,
     "HdcClient.file_send() missing 2 required positional arguments: 'local_path' and 'remote_path'"),
    (lambda c: c.file_send("a"), TypeError,
     "HdcClient.file_send() missing 1 required positional argument: 'remote_path'"),
    (lambda c: c.file_send(*"1234567"), TypeError,
     "HdcClient.file_send() takes from 2 to 6 positional arguments but 7 were given"),
    (lambda c: c.file_send("a", "b", zip=True), TypeError,
     "HdcClient.file_send() got an unexpected keyword argument 'zip'"),
    (lambda c: c.file_recv("a", "b", True, compress=True), TypeError,
     "HdcClient.file_recv() got multiple values for argument 'compress'"),
    (lambda c: c.file_recv("a", "b", mode_sync=True, hold_timestamp=True, local_path="x"), TypeError,
     "HdcClient.file_recv() got multiple values for argument 'local_path'"),
    # text conversions
    (lambda c: c.shell(None), TypeError, "argument 'command': 'NoneType' object cannot be converted to 'str'"),
    (lambda c: c.shell(b"ls"), TypeError, "argument 'command': 'bytes' object cannot be converted to 'str'"),
    (lambda c: c.connect_device(7), TypeError, "argument 'device_id': 'int' object cannot be converted to 'str'"),
    (lambda c: c.file_send("a", 2.5), TypeError, "argument 'remote_path': 'float' object cannot be converted to 'str'"),
    (lambda c: c.file_recv(None, 1), TypeError,
     "argument 'remote_path': 'NoneType' object cannot be converted to 'str'"),
    (lambda c: c.uninstall(b"p"), TypeError, "argument 'package': 'bytes' object cannot be converted to 'str'"),
    (lambda c: c.fport_remove(1), TypeError, "argument 'task_str': 'int' object cannot be converted to 'str'"),
    (lambda c: c.hilog(0), TypeError, "argument 'args': 'int' object cannot be converted to 'str'"),
    (lambda c: c.hilog(b""), TypeError, "argument 'args': 'bytes' object cannot be converted to 'str'"),
    (lambda c: c.rport("tcp:1", Text), TypeError, "argument 'local': 'type' object cannot be converted to 'str'"),
    # both texts are converted before either end point is parsed
    (lambda c: c.fport("bad", 8080), TypeError, "argument 'remote': 'int' object cannot be converted to 'str'"),
    (lambda c: c.fport("bad", "worse"), RuntimeError, "Protocol error: Invalid forward node format: bad"),
    (lambda c: c.fport("tcp:x", "tcp:1"), RuntimeError, "Protocol error: Invalid TCP port: x"),
    (lambda c: c.rport("tcp:1", "tcp:x"), RuntimeError, "Protocol error: Invalid TCP port: x"),
    (lambda c: c.file_send("", "b"), RuntimeError, "Protocol error: Invalid file path"),
    # flags refuse anything but a bool
    (lambda c: c.file_send("a", "b", None), TypeError,
     "argument 'compress': 'NoneType' object cannot be converted to 'bool'"),
    (lambda c: c.file_send("a", "b", hold_timestamp=0), TypeError,
     "argument 'hold_timestamp': 'int' object cannot be converted to 'bool'"),
    (lambda c: c.file_recv("a", "b", sync_mode=1), TypeError,
     "argument 'sync_mode': 'int' object cannot be converted to 'bool'"),
    (lambda c: c.file_recv("a", "b", mode_sync="yes"), TypeError,
     "argument 'mode_sync': 'str' object cannot be converted to 'bool'"),
    (lambda c: c.install([], replace=None), TypeError,
     "argument 'replace': 'NoneType' object cannot be converted to 'bool'"),
    (lambda c: c.install([], shared=1), TypeError, "argument 'shared': 'int' object cannot be converted to 'bool'"),
    (lambda c: c.uninstall("p", keep_data=0), TypeError,
     "argument 'keep_data': 'int' object cannot be converted to 'bool'"),
    (lambda c: c.uninstall("p", shared=None), TypeError,
     "argument 'shared': 'NoneType' object cannot be converted to 'bool'"),
    # conversions run in parameter order: the first bad one is reported
    (lambda c: c.file_send(1, 2, None), TypeError,
     "argument 'local_path': 'int' object cannot be converted to 'str'"),
    (lambda c: c.uninstall("p", shared=None, keep_data=1), TypeError,
     "argument 'keep_data': 'int' object cannot be converted to 'bool'"),
]


@pytest.mark.parametrize("call, kind, message", CALL_ERRORS, ids=[m for _, _, m in CALL_ERRORS])
def test_call_errors(connected, call, kind, message):
    with pytest.raises(kind) as raised:
        call(connected.client)
    assert type(raised.value) is kind
    assert raised.value.args == (message,)
    connected.assert_untouched_and_usable()


def test_lone_surrogate_raises_the_encoding_error(connected):
    with pytest.raises(UnicodeEncodeError):
        connected.client.shell("\udc80")
    connected.assert_untouched_and_usable()


@pytest.mark.parametrize("call", [
    lambda c: c.list_targets(1),
    lambda c: c.list_targets(x=1),
    lambda c: c.wait_for_device(None),
])
def test_no_argument_methods_refuse_arguments(connected, call):
    with pytest.raises(TypeError):
        call(connected.client)
    connected.assert_untouched_and_usable()


# (args, kwargs, exception type, message) of HdcClient(...); `addr` is unused by all of them.
CONSTRUCTOR_ERRORS = [
    ((), {}, TypeError, "HdcClient.__new__() missing 1 required positional argument: 'addr'"),
    (("a", "b"), {}, TypeError, "HdcClient.__new__() takes 1 positional arguments but 2 were given"),
    (("a", "b"), {"bogus": 1}, TypeError, "HdcClient.__new__() takes 1 positional arguments but 2 were given"),
    (("a",), {"addr": "b"}, TypeError, "HdcClient.__new__() got multiple values for argument 'addr'"),
    ((), {"address": "x"}, TypeError, "HdcClient.__new__() got an unexpected keyword argument 'address'"),
    ((), {"\udc80": "x"}, TypeError, "HdcClient.__new__() got an unexpected keyword argument '\udc80'"),
    ((b"127.0.0.1:1",), {}, TypeError, "argument 'addr': 'bytes' object cannot be converted to 'str'"),
    ((None,), {}, TypeError, "argument 'addr': 'NoneType' object cannot be converted to 'str'"),
    ((), {"addr": 1}, TypeError, "argument 'addr': 'int' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("args, kwargs, kind, message", CONSTRUCTOR_ERRORS,
                         ids=[m for _, _, _, m in CONSTRUCTOR_ERRORS])
def test_constructor_errors(shared_peer, args, kwargs, kind, message):
    before = len(shared_peer.report())
    with pytest.raises(kind) as raised:
        HdcClient(*args, **kwargs)
    assert raised.value.args == (message,)
    assert len(shared_peer.report()) == before


def test_constructor_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        HdcClient("\udc80")


@pytest.mark.parametrize("make", [
    lambda addr: HdcClient(addr),
    lambda addr: HdcClient(addr=addr),
    lambda addr: HdcClient(Text(addr)),
    lambda addr: HdcClient.__new__(HdcClient, addr),
])
def test_constructor_forms(shared_peer, make):
    client = make(shared_peer.addr)
    assert type(client) is HdcClient
    assert client.list_targets() == ["dev"]


# By annotation in the stub: the target a value of the wrong kind is refused with, and a
# value of the kind that converts.
TARGETS = {"str": "str", "bool": "bool", "Sequence[str]": "Sequence", "str | None": "str"}
ACCEPTED = {"str": "x", "bool": False, "Sequence[str]": [], "str | None": None}


def quoted(names):
    """'a', 'a' and 'b', 'a', 'b', and 'c': names as the missing-argument text lists them."""
    names = ["'%s'" % name for name in names]
    return names[0] if len(names) == 1 else " and ".join(names) if len(names) == 2 else \
        ", ".join(names[:-1]) + ", and " + names[-1]


def accepted_parameter_errors(call, name, parameters):
    """(call, exception type, message) for every count, keyword and kind that the stub
    declares for one parameter list, the texts worked out from the stub alone."""
    f = "HdcClient.%s()" % name
    required = [p.name for p in parameters if p.required]
    if not parameters:  # the interpreter's own refusal, whose text is its own
        return [(lambda: call(1), TypeError, None), (lambda: call(x=1), TypeError, None)]
    cases = []
    cases.append((lambda: call(), TypeError, "%s missing %d required positional argument%s: %s"
                  % (f, len(required), "" if len(required) == 1 else "s", quoted(required))))
    given = len(parameters) + 1
    takes = ("%d" % len(parameters) if len(required) == len(parameters)
             else "from %d to %d" % (len(required), len(parameters)))
    cases.append((lambda: call(*[object()] * given), TypeError,
                  "%s takes %s positional arguments but %d were given" % (f, takes, given)))
    cases.append((lambda: call(*[object()] * len(parameters), unknown=1), TypeError,
                  "%s got an unexpected keyword argument 'unknown'" % f))
    # Each parameter by keyword, given in the reverse order, the ones before it of their
    # own kind and it and the ones after it of none: it is the one reported.
    for i, parameter in enumerate(parameters):
        keywords = {p.name: ACCEPTED[p.annotation] if j < i else object() for j, p in enumerate(parameters)}
        keywords = dict(reversed(list(keywords.items())))
        cases.append((lambda keywords=keywords: call(**keywords), TypeError,
                      "argument '%s': 'object' object cannot be converted to '%s'"
                      % (parameter.name, TARGETS[parameter.annotation])))
    first = parameters[0].name
    cases.append((lambda: call(object(), **{first: object()}), TypeError,
                  "%s got multiple values for argument '%s'" % (f, first)))
    return cases


STUB_METHODS = stub_methods()


@pytest.mark.parametrize("name", sorted(STUB_METHODS))
def test_every_signature_takes_what_the_stub_declares(connected, name):
    parameters = stub_parameters(STUB_METHODS[name])
    call = HdcClient if name == "__new__" else getattr(connected.client, name)
    connections = len(connected.peer.report())
    for make, kind, message in accepted_parameter_errors(call, name, parameters):
        with pytest.raises(kind) as raised:
            make()
        assert type(raised.value) is kind
        if message is not None:
            assert raised.value.args == (message,)
    assert len(connected.peer.report()) == connections, "no client connected"
    connected.assert_untouched_and_usable()
