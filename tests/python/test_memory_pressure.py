"""A read given up under memory pressure leaves the connection in step or failed.

The shell's probe read gives up (its deadline passes) with 400 kB of a 500 kB packet in,
in a child process whose address space is limited a little above what it has mapped, so
that keeping those bytes for the next read may fail. Whatever the limit, the next calls,
with the limit lifted, return the server's bytes in order, or fail at once with a clear
error: never a receive into memory that has been given back.
"""

import json
import struct
import subprocess
import sys

from conftest import IS_PYPY, reply
from peer import Peer

PAYLOAD = b"\0\0" + b"p" * 499997 + b"."  # code 0, then text that does not end a line
KEPT = 400000  # bytes of it that come before the probe gives up

SCENARIO = {"default": [
    {"handshake": 44}, {"expect": 2}, reply("w"), reply(""),
    {"expect": 3}, reply("x\n"),
    {"raw_hex": (struct.pack(">I", len(PAYLOAD)) + PAYLOAD[:KEPT]).hex()},
    {"sleep": 0.3},  # the probe's 100 ms pass
    {"raw_hex": PAYLOAD[KEPT:].hex()},
    {"expect": 4}, reply("after"), reply(""),
    {"expect": 5}, reply("third"), reply(""),
    {"hold": True},
]}

IN_STEP = [PAYLOAD[2:].decode() + "after", "third"]
FAILED = ["RuntimeError: I/O error: early eof"] * 2

# Room above what the child has mapped, in KiB: too little for the packet, enough for
# the packet but not for keeping its bytes, and enough for both.
EXTRA_KIB = [200, 400, 500, 600, 700, 800, 850, 1000, 1400, 4000]

CHILD = r"""
import json, resource, sys
from quillet_py import HdcClient

def mapped():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def outcome(call):
    try:
        return call()
    except BaseException as error:
        return "%s: %s" % (type(error).__name__, error)

soft, hard = resource.getrlimit(resource.RLIMIT_AS)
for extra in json.loads(sys.argv[2]):
    client = HdcClient(sys.argv[1])
    client.shell("warm")  # the buffers a thread keeps are in place
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + extra * 1024, hard))
    probe = outcome(lambda: client.shell("probe"))
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    later = [outcome(lambda: client.shell("next")), outcome(lambda: client.shell("third"))]
    print(json.dumps([extra, probe, later]), flush=True)
    del client
"""


def test_a_probe_read_given_up_under_memory_pressure():
    with Peer(SCENARIO) as peer:
        done = subprocess.run([sys.executable, "-c", CHILD, peer.addr, json.dumps(EXTRA_KIB)],
                              capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    outcomes = [json.loads(line) for line in done.stdout.splitlines()]
    assert [o[0] for o in outcomes] == EXTRA_KIB
    faults = 0
    for extra, probe, later in outcomes:
        if probe != "x\n":
            assert probe == "InternalFault: out of memory", extra
            faults += 1
        assert later in (IN_STEP, FAILED), (extra, [text[:60] for text in later])
    assert faults, "no limit made the read run out of memory"
