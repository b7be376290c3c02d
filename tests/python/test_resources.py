"""Nothing is left behind: descriptors, threads, references, connections."""

import gc
import os
import sys

import pytest

from conftest import IS_PYPY, release_garbage

if not IS_PYPY:  # PyPy has no tracemalloc
    import tracemalloc
from peer import Peer
from quillet_py import HdcClient

CYCLES = 1000
CALLS = 10000


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def threads():
    return len(os.listdir("/proc/self/task"))


def total_references():
    gc.collect()
    return sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None


def class_references():
    return sys.getrefcount(HdcClient) if hasattr(sys, "getrefcount") else None


class Counts(object):
    def __init__(self):
        # Earlier tests leave clients in reference cycles (a caught exception's frames
        # hold them); CPython frees those only when its collector happens to run,
        # which could then fall inside the measurement.
        gc.collect()
        release_garbage()
        self.values = (open_descriptors(), threads(), total_references(), class_references())

    def assert_unchanged(self):
        release_garbage()
        assert Counts().values == self.values


def test_construct_and_destroy_cycles():
    with Peer({"default": [{"handshake": 44}, {"hold": True}]}) as peer:
        HdcClient(peer.addr)  # anything created once per process exists from here on
        before = Counts()
        for i in range(CYCLES):
            client = HdcClient(peer.addr)
            del client
            if IS_PYPY and i % 100 == 0:
                release_garbage()
        before.assert_unchanged()
        release_garbage()
        report = peer.wait_closed(CYCLES, 10)
        assert len(report) == CYCLES + 1
        assert all(conn.closed for conn in report)


# A leak of one result or error object per call would be hundreds of KiB here.
LEAK_BOUND = 64 * 1024


def traced_memory():
    gc.collect()
    return tracemalloc.get_traced_memory()[0]


def test_many_calls():
    replies = [{"bulk": {"total": 4 * CALLS, "chunk": 4}}]
    with Peer({"default": [{"handshake": 44}, {"expect": 2}] + replies + [{"hold": True}]}) as peer:
        client = HdcClient(peer.addr)
        trace = not IS_PYPY
        if trace:
            tracemalloc.start()
        try:
            before = Counts()
            memory = traced_memory() if trace else 0
            for i in range(CALLS):
                assert client.list_targets() == ["aaaa"]
                with pytest.raises(TypeError):
                    client.install(["a.hap", i])
                with pytest.raises(RuntimeError):
                    client.fport("tcp:1", "tcp:x")
            before.assert_unchanged()
            if trace:
                assert traced_memory() - memory < LEAK_BOUND
        finally:
            if trace:
                tracemalloc.stop()


def test_deleting_a_client_closes_its_connection_at_once():
    with Peer({"default": [{"handshake": 44}, {"hold": True}]}) as peer:
        client = HdcClient(peer.addr)
        assert not peer.report()[0].closed
        del client
        release_garbage()
        assert peer.wait_closed(0, 2)[0].closed
