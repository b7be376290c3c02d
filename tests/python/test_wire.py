"""Each method's command on the wire and its result, against the fake server."""

import socket
import subprocess
import sys

import pytest

from conftest import release_garbage, reply, serve
from peer import Peer, packets
from quillet_py import HdcClient

FINISH = "FileTransfer finish"
ALL_FLAGS = dict(compress=True, hold_timestamp=True, sync_mode=True, mode_sync=True)

# (id, call, replies, command sent, result)
CALLS = [
    ("list_targets", lambda c: c.list_targets(), [reply(" dev1 \n\n\tdev2\r\n")], b"list targets", ["dev1", "dev2"]),
    ("list_targets empty", lambda c: c.list_targets(), [reply("")], b"list targets", []),
    ("list_targets unicode", lambda c: c.list_targets(), [reply("d\u00e9v1\n\u4e2d\nx\n\u3000dev2\u2028")],
     b"list targets", ["d\u00e9v1", "\u4e2d", "x", "dev2"]),
    ("shell", lambda c: c.shell("ls -l /data"), [reply("a b "), reply("c"), reply("")], b"shell ls -l /data", "a b c"),
    ("shell empty", lambda c: c.shell(""), [reply("")], b"shell ", ""),
    ("shell keeps NUL", lambda c: c.shell("x"), [reply("a\x00b"), reply("")], b"shell x", "a\x00b"),
    ("shell unicode", lambda c: c.shell("echo \u00e9\u4e2d"), [reply("\u00e9\u4e2d\U0001f600"), reply("")],
     "shell echo \u00e9\u4e2d".encode(), "\u00e9\u4e2d\U0001f600"),
    ("file_send", lambda c: c.file_send("local.txt", "/data/remote.txt"), [reply(FINISH)],
     b"file send local.txt /data/remote.txt", FINISH),
    ("file_send all flags", lambda c: c.file_send("l", "r", **ALL_FLAGS), [reply(FINISH)],
     b"file send -a -sync -z -m l r", FINISH),
    ("file_send compress", lambda c: c.file_send("l", "r", True), [reply(FINISH)], b"file send -z l r", FINISH),
    ("file_send positional flags", lambda c: c.file_send("l", "r", False, True, False, True), [reply(FINISH)],
     b"file send -a -m l r", FINISH),
    ("file_recv", lambda c: c.file_recv("/data/remote.txt", "local.txt"), [reply("part "), reply("[Fail]x")],
     b"file recv /data/remote.txt local.txt", "part [Fail]x"),
    ("file_recv sync", lambda c: c.file_recv("r", "l", sync_mode=True), [reply("Transfer finish")],
     b"file recv -sync r l", "Transfer finish"),
    ("fport", lambda c: c.fport("tcp:8080", "tcp:9090"), [reply("Forwardport result:OK")],
     b"fport tcp:8080 tcp:9090", "Forwardport result:OK"),
    ("fport by keyword", lambda c: c.fport(remote="localabstract:sock", local="tcp:1"), [reply("OK")],
     b"fport tcp:1 localabstract:sock", "OK"),
    ("rport", lambda c: c.rport("tcp:9090", "jdwp:42"), [reply("OK")], b"rport tcp:9090 jdwp:42", "OK"),
    ("rport unicode", lambda c: c.rport("tcp:1", "tcp:2"), [reply("OK \u00e9\U0001f600")], b"rport tcp:1 tcp:2",
     "OK \u00e9\U0001f600"),
    ("install", lambda c: c.install(["a.hap", "b.hsp"], replace=True, shared=True), [reply("Success")],
     b"install -r -s a.hap b.hsp", "Success"),
    ("install shared", lambda c: c.install(("a.hap",), shared=True), [reply("queue "), reply("fail")],
     b"install -s a.hap", "queue fail"),
    ("uninstall", lambda c: c.uninstall("com.example.app"), [reply("[Info]success")],
     b"uninstall com.example.app", "[Info]success"),
    ("uninstall flags", lambda c: c.uninstall("com.x", True, True), [reply("done")], b"uninstall -k -s com.x", "done"),
    ("uninstall keep_data", lambda c: c.uninstall("com.x", keep_data=True), [reply("done")],
     b"uninstall -k com.x", "done"),
    ("hilog", lambda c: c.hilog("-t MyTag"), [reply("l1\n"), reply("l2\n"), reply("")], b"hilog -t MyTag",
     "l1\nl2\n"),
    ("wait_for_device", lambda c: c.wait_for_device(), [reply("Device is QZX0917K55000281 \n")], b"wait",
     "QZX0917K55000281"),
    ("wait_for_device without is", lambda c: c.wait_for_device(), [reply("  ready \n")], b"wait", "ready"),
]


@pytest.mark.parametrize("call, replies, command, result", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
def test_command_and_result(call, replies, command, result):
    with serve(*replies) as peer:
        client = HdcClient(peer.addr)
        got = call(client)
        assert got == result
        assert type(got) is type(result)
        if isinstance(got, list):
            assert all(type(item) is str for item in got)
        assert packets(peer.report()[0].received)[1:] == [command]


def test_large_shell_output_arrives_whole():
    total = 64 << 20
    with serve({"bulk": {"total": total, "chunk": 500000}}, reply("")) as peer:
        output = HdcClient(peer.addr).shell("cat big")
        assert len(output) == total
        assert output.count("a") == total


def test_handshake_answer_is_the_record_with_an_empty_key():
    with serve(reply("")) as peer:
        HdcClient(peer.addr).list_targets()
        answer = packets(peer.report()[0].received)[0]
        assert len(answer) == 44
        assert answer[:8] == b"OHOS HDC" and answer[12:44] == bytes(32)


def test_connect_device_reconnects_with_the_device_key():
    with Peer({"connections": [[{"handshake": 44}, {"hold": True}],
                               [{"handshake": 44}, {"expect": 2}, reply("dev\n"), {"hold": True}]]}) as peer:
        client = HdcClient(peer.addr)
        assert client.connect_device("QZX0917K55000281") is None
        assert client.list_targets() == ["dev"]
        first, second = peer.wait_closed(0, 5)
        assert first.closed and packets(first.received)[1:] == []
        answer, command = packets(second.received)
        assert answer[12:44] == b"QZX0917K55000281".ljust(32, b"\0")
        assert command == b"list targets"


def test_fport_remove_uses_a_connection_of_its_own():
    with Peer({"connections": [[{"handshake": 44}, {"hold": True}],
                               [{"handshake": 44}, {"expect": 2}, reply("Remove forward ruler success"),
                                {"hold": True}]]}) as peer:
        client = HdcClient(peer.addr)
        assert client.fport_remove("tcp:8080 tcp:8080") == "Remove forward ruler success"
        own, temporary = peer.wait_closed(1, 5)
        assert packets(own.received)[1:] == []
        assert temporary.closed and packets(temporary.received)[1:] == [b"fport rm tcp:8080 tcp:8080"]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def assert_runtime_error(call, text):
    with pytest.raises(RuntimeError) as raised:
        call()
    assert type(raised.value) is RuntimeError
    assert raised.value.args == (text,)
    assert type(raised.value.args[0]) is str
    assert raised.value.__cause__ is None


def test_refused_connect():
    assert_runtime_error(lambda: HdcClient("127.0.0.1:%d" % free_port()),
                         "I/O error: Connection refused (os error 111)")


def test_address_without_port():
    assert_runtime_error(lambda: HdcClient("localhost"), "I/O error: invalid socket address")


# The address rules come first; a NUL is refused only in the host, before any lookup or connect.
@pytest.mark.parametrize("addr, text", [
    ("127.0.0.1\0junk:%d", "I/O error: address contains a nul byte"),
    ("localhost\0.invalid:%d", "I/O error: address contains a nul byte"),
    ("127.0.0.1:%d\0", "I/O error: invalid port value"),
    ("a\0b:xyz", "I/O error: invalid port value"),
    ("abc\0", "I/O error: invalid socket address"),
])
def test_address_with_a_nul_connects_nowhere(addr, text):
    with Peer({"default": [{"handshake": 44}, {"hold": True}]}) as peer:
        assert_runtime_error(lambda: HdcClient(addr % peer.port if "%d" in addr else addr), text)
        assert not peer.wait_accepted(1, 0.3)


@pytest.mark.parametrize("addr", ["127.0.0.1:0%d", "localhost:000%d"])
def test_port_with_leading_zeros(addr):
    with Peer({"default": [{"handshake": 44}, {"expect": 2}, reply("dev"), {"hold": True}]}) as peer:
        assert HdcClient(addr % peer.port).list_targets() == ["dev"]


def test_child_processes_do_not_inherit_the_connection():
    with Peer({"default": [{"handshake": 44}, {"hold": True}]}) as peer:
        client = HdcClient(peer.addr)
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(10)"], close_fds=False)
        try:
            del client
            release_garbage()
            assert peer.wait_closed(0, 3)[0].closed, "the close reached the server while the child still runs"
        finally:
            child.kill()
            child.wait()


def test_bad_banner_refuses_and_closes():
    banner = b"HTTP/1.1 200"
    with Peer({"connections": [[{"handshake": 44, "banner_hex": banner.hex()}, {"hold": True}]]}) as peer:
        assert_runtime_error(lambda: HdcClient(peer.addr),
                             "Invalid banner: expected 'OHOS HDC', got [%s]" % ", ".join(str(b) for b in banner))
        release_garbage()
        assert peer.wait_closed(0, 5)[0].closed


def test_failed_connect_device_leaves_the_client_unconnected():
    with Peer({"connections": [[{"handshake": 44}, {"hold": True}], [{"close": True}],
                               [{"handshake": 44}, {"expect": 2}, reply("dev"), {"hold": True}]]}) as peer:
        client = HdcClient(peer.addr)
        assert_runtime_error(lambda: client.connect_device("dev"), "I/O error: early eof")
        assert_runtime_error(lambda: client.shell("x"), "Not connected to HDC server")
        assert_runtime_error(lambda: client.list_targets(), "Not connected to HDC server")
        client.connect_device("dev")
        assert client.list_targets() == ["dev"]


def test_refused_port_mapping_removal():
    with Peer({"connections": [[{"handshake": 44}, {"hold": True}],
                               [{"handshake": 44}, {"expect": 2}, reply("[Fail]no such task")]]}) as peer:
        client = HdcClient(peer.addr)
        assert_runtime_error(lambda: client.fport_remove("tcp:1 tcp:2"), "Protocol error: [Fail]no such task")


def test_invalid_utf8_reply():
    with serve({"send_hex": "0000ff41"}) as peer:
        client = HdcClient(peer.addr)
        assert_runtime_error(lambda: client.list_targets(),
                             "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0")


def test_server_gone_mid_call():
    with serve({"close": True}) as peer:
        client = HdcClient(peer.addr)
        assert_runtime_error(lambda: client.uninstall("com.x"), "I/O error: early eof")


@pytest.mark.parametrize("call", [lambda c: c.fport("tcp:1", "tcp:x"), lambda c: c.fport("nope", "nope")])
def test_parse_failure_sends_nothing(connected, call):
    with pytest.raises(RuntimeError):
        call(connected.client)
    connected.assert_untouched_and_usable()


def test_wrong_self_is_refused_before_anything_is_touched(connected):
    # The interpreter's own descriptor check refuses a foreign `self` before the
    # module's entry runs; its wording is the interpreter's.
    shell = HdcClient.shell
    with pytest.raises(TypeError) as raised:
        shell(object(), "x")
    assert str(raised.value) in (
        "descriptor 'shell' for 'builtins.HdcClient' objects doesn't apply to a 'object' object",
        "descriptor 'shell' requires a 'HdcClient' object but received a 'object'",
    )
    connected.assert_untouched_and_usable()
