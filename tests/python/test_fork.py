"""A client inherited by a forked child: the child may drop it, or connect with it first,
and ends within seconds, whether the address was numeric or named (a named one leaves a
lookup worker alive for a while, whose thread the child does not have). The parent's
connection stays in step."""

import os
import signal
import time
import traceback

import pytest

from conftest import release_garbage
from peer import packets
from quillet_py import HdcClient

ADDRESSES = {"numeric": "127.0.0.1:%d", "named": "localhost:%d"}
CHILDREN = ("drops the client", "connects first")


def exit_status(pid, seconds=5):
    """The child's exit status; None when it still runs after `seconds` (it is killed then)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


@pytest.mark.parametrize("child", CHILDREN)
@pytest.mark.parametrize("address", sorted(ADDRESSES))
def test_a_forked_child_drops_or_uses_its_inherited_client(shared_peer, address, child):
    client = HdcClient(ADDRESSES[address] % shared_peer.port)
    index = len(shared_peer.report()) - 1
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            if child == "connects first":
                client.connect_device("child")
            del client
            release_garbage()
            status = 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(status)
    assert exit_status(pid) == 0
    assert client.list_targets() == ["dev"]
    assert packets(shared_peer.report()[index].received)[1:] == [b"list targets"]
