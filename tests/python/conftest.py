"""Shared fixtures for the quillet_py tests.

The module holds the interpreter lock through every network exchange, so the fake
server (fake_server/hdc_peer.py) always runs in a process of its own.
"""

import gc
import os
import platform
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVER = os.path.join(HERE, os.pardir, os.pardir, "fake_server")
for folder in (HERE, FAKE_SERVER):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import pytest  # noqa: E402

from peer import Peer, packets  # noqa: E402

IS_PYPY = platform.python_implementation() == "PyPy"


def release_garbage():
    """Runs deallocations that PyPy defers to its collector; CPython needs nothing."""
    if IS_PYPY:
        gc.collect()
        gc.collect()


def reply(text, code=0):
    """One reply packet: a 2-byte code then the text."""
    return {"send": text, "code": code}


def scenario(*steps, handshake=44):
    """One connection: handshake, wait for the command, then `steps`, then stay open."""
    return {"connections": [[{"handshake": handshake}, {"expect": 2}] + list(steps) + [{"hold": True}]]}


# Answers the handshake, then one list_targets with "dev", then stays open.
SHARED_SCRIPT = [{"handshake": 44}, {"expect": 2}, reply("dev"), {"hold": True}]


class Connected(object):
    """A client on a connection of its own to the shared peer."""

    def __init__(self, peer):
        from quillet_py import HdcClient

        self.peer = peer
        self.client = HdcClient(peer.addr)
        # Tests run one at a time and the handshake is done, so ours is the newest connection.
        self.index = len(peer.report()) - 1

    def sent(self):
        """Payloads the client sent after its handshake answer."""
        return packets(self.peer.report()[self.index].received)[1:]

    def assert_untouched_and_usable(self):
        """Nothing was sent so far, and the object can be taken by the next call.

        The list_targets round trip also flushes anything an earlier call might have
        sent: TCP keeps order, so the peer has read it all before it answers.
        """
        assert self.client.list_targets() == ["dev"]
        assert self.sent() == [b"list targets"]


@pytest.fixture(scope="session")
def shared_peer():
    with Peer({"default": SHARED_SCRIPT}) as peer:
        yield peer


@pytest.fixture
def connected(shared_peer):
    session = Connected(shared_peer)
    yield session
    del session.client
    release_garbage()


@pytest.fixture
def client(connected):
    return connected.client


def serve(*steps, **kwargs):
    """A peer of its own for one test: see `scenario`."""
    return Peer(scenario(*steps, **kwargs))
