"""Reference counts stay where they were over 1,000 calls of every method, error paths
included, and resident memory settles over 100,000 commands on one connection (CPython)."""

import os
import sys

import pytest

from conftest import IS_PYPY
from peer import Peer
from quillet_py import HdcClient

ROUNDS = 1000
COMMANDS = 100000
MiB = 1 << 20

pytestmark = pytest.mark.skipif(IS_PYPY, reason="PyPy keeps no reference counts and frees memory at its own pace")


def fresh(text):
    """A str object of its own, so that its count is ours alone."""
    return "".join(list(text))


def ok(text):
    return {"send": text, "code": 0}


BAD_UTF8 = {"send_hex": "ff"}  # a reply that is no valid UTF-8: a server error that keeps the stream in step
FINISH = "FileTransfer finish"


class Calls(object):
    """Every method once with a result, once with the server's error and once with an
    argument error, each on argument objects of its own."""

    def __init__(self):
        self.command = fresh("ls -l")
        self.local = fresh("local.txt")
        self.remote = fresh("/data/remote.txt")
        self.end_a = fresh("tcp:8080")
        self.end_b = fresh("tcp:9090")
        self.bad_end = fresh("tcp:port")
        self.package = fresh("com.example.app")
        self.packages = [fresh("a.hap"), fresh("b.hsp")]
        self.log_args = fresh("-t app")
        self.task = fresh("tcp:8080 tcp:9090")
        self.wrong = 12345678  # a value of the wrong type for any argument

    def objects(self):
        return [self.command, self.local, self.remote, self.end_a, self.end_b, self.bad_end, self.package,
                self.packages, self.packages[0], self.packages[1], self.log_args, self.task, self.wrong]

    # (call, the replies it reads): results first, then the server's errors
    def with_results(self, c):
        return [
            (lambda: c.list_targets(), [ok("dev")]),
            (lambda: c.shell(self.command), [ok("x"), ok("")]),
            (lambda: c.file_send(self.local, self.remote, compress=True), [ok(FINISH)]),
            (lambda: c.file_recv(self.remote, self.local, hold_timestamp=True), [ok(FINISH)]),
            (lambda: c.fport(self.end_a, self.end_b), [ok("OK")]),
            (lambda: c.rport(self.end_b, self.end_a), [ok("OK")]),
            (lambda: c.install(self.packages, replace=True), [ok("Success")]),
            (lambda: c.uninstall(self.package, keep_data=True), [ok("OK")]),
            (lambda: c.hilog(self.log_args), [ok("l"), ok("")]),
            (lambda: c.hilog(None), [ok("")]),
            (lambda: c.wait_for_device(), [ok("device is x")]),
        ]

    def argument_errors(self, c):
        w = self.wrong
        return [lambda: c.shell(w), lambda: c.file_send(self.local, w), lambda: c.file_recv(w, self.local),
                lambda: c.fport(self.end_a, w), lambda: c.fport(self.bad_end, self.end_b),
                lambda: c.rport(w, self.end_a), lambda: c.install(w), lambda: c.install([w]),
                lambda: c.install(self.packages, replace=w), lambda: c.uninstall(w), lambda: c.hilog(w),
                lambda: c.connect_device(w), lambda: c.fport_remove(w), lambda: c.shell(),
                lambda: c.shell(self.command, extra=self.command), lambda: HdcClient(w),
                lambda: HdcClient(fresh("127.0.0.1"))]


def round_script():
    """The replies of one round, in call order."""
    calls = Calls()
    steps = []
    for _, replies in calls.with_results(None):
        steps += replies
    steps += [BAD_UTF8] * len(calls.with_results(None))
    return steps


def one_round(calls, client, other, addr):
    results = []
    for call, _ in calls.with_results(client):
        results.append(call())
    for call, _ in calls.with_results(client):
        try:
            call()
        except RuntimeError:
            pass
        else:
            raise AssertionError("the server's error was not raised")
    for call in calls.argument_errors(client):
        try:
            call()
        except (TypeError, RuntimeError):
            pass
        else:
            raise AssertionError("the argument error was not raised")
    results.append(client.fport_remove(calls.task))
    results.append(other.connect_device(calls.package))
    results.append(HdcClient(addr))
    return results


def counts(calls):
    tracked = calls.objects() + [str, list, type(None), True, False, RuntimeError, TypeError, HdcClient]
    total = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    return [sys.getrefcount(o) for o in tracked], total


# The interpreter itself takes and drops a few references to None as it runs (frames,
# caches); one leaked per call would be a thousand.
NONE_DRIFT = ROUNDS // 10


def test_reference_counts_of_arguments_and_results_stay_over_every_method():
    script = [{"handshake": 44}] + round_script() * (ROUNDS + 1) + [{"hold": True}]
    # Later connections: connect_device, fport_remove's own and the constructor's.
    scenario = {"connections": [script, [{"handshake": 44}, {"hold": True}]],
                "default": [{"handshake": 44}, ok("removed"), {"hold": True}]}
    with Peer(scenario) as peer:
        client = HdcClient(peer.addr)
        other = HdcClient(peer.addr)
        calls = Calls()
        kinds = [type(r) for r in one_round(calls, client, other, peer.addr)]  # warm-up
        assert kinds == [list] + [str] * 10 + [str, type(None), HdcClient]
        before, none_before = counts(calls), sys.getrefcount(None)
        for _ in range(ROUNDS):
            one_round(calls, client, other, peer.addr)
        assert counts(calls) == before
        assert abs(sys.getrefcount(None) - none_before) < NONE_DRIFT


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(bool(os.environ.get("QUILLET_SANITIZED")),
                    reason="AddressSanitizer keeps freed memory in quarantine, so resident memory grows")
def test_resident_memory_settles_over_many_commands_on_one_connection():
    warm_up = 10000
    replies = [{"bulk": {"total": 4 * (warm_up + COMMANDS), "chunk": 4}}]
    with Peer({"default": [{"handshake": 44}] + replies + [{"hold": True}]}) as peer:
        client = HdcClient(peer.addr)
        for _ in range(warm_up):
            client.list_targets()
        before = resident_bytes()
        for _ in range(COMMANDS):
            assert client.list_targets() == ["aaaa"]
        assert resident_bytes() - before < MiB
