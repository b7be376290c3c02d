"""Calls that run out of memory, each in a child process under an address-space limit.

An interpreter that cannot make the str of a collected output: the call raises the
module's internal fault, the same exception whichever allocation fails (the move of a long
output into its str, or the decoding of a short non-ASCII one) and whichever fails first
in the process.

Each order runs in a child process under an address-space limit set a little above what
the child has mapped at that moment. The limit is tried at a few margins: a margin only
has to be too small for the str and large enough for everything else the call needs, so
at each margin the call must either fail with the fault or return the right text, and it
must fail at least once for each kind of output.
"""

import json
import os
import struct
import subprocess
import sys

import pytest

from conftest import IS_PYPY, reply, scenario, serve
from peer import Peer

KIB = 1 << 10
MOVE_AT = 256 * KIB  # where an output moves into a str (python/str_output.hpp)
PACKET = 64 * KIB

# Allowed beyond what the child has mapped. The move needs a str of 512 KiB at least (of
# about 32 MiB where it can have that), the decoding one of about 1 MiB (four bytes a
# character), which none of these margins leaves; the smallest still leaves room for the
# exception and its printing.
MARGINS = [128 * KIB, 256 * KIB, 384 * KIB, 512 * KIB]

OUTPUTS = {
    "move": "x" * (MOVE_AT + PACKET),  # ASCII, past the move
    "decode": "\U0001F600" + "y" * (MOVE_AT - 4 * KIB),  # non-ASCII, short of the move
}
WARM_UP = "warm \u00e9"

# What every failure must look like: the internal fault (a BaseException, no Exception) of
# the same class as the first fault in the process, with the message of a failed API call.
FAULT = {"type": "quillet_py.InternalFault", "is_exception": False, "args": ["Python API call failed"],
         "same_type_as_first": True}

CHILD = r"""
import json, sys
from address_limit import room_for
from quillet_py import HdcClient

addr = sys.argv[1]
plan, outputs = json.load(sys.stdin)

def call(client, margin):
    text = caught = None
    with room_for(margin):
        try:
            text = client.shell("x")
        except BaseException as error:
            caught = error
    return text, caught

# Every connection is made (each takes its read buffer), and the small-output buffer the
# module keeps per thread is taken once, all before any limit: under one only the str may
# fail.
clients = [HdcClient(addr) for _ in range(1 + len(plan))]
text, caught = call(clients[0], None)
assert caught is None and text == outputs["warm"], (text, caught)

first_fault_type = None
records = []
for client, (kind, margin) in zip(clients[1:], plan):
    text, caught = call(client, margin)
    record = {"kind": kind, "margin": margin}
    if caught is None:
        record["returned"] = text == outputs[kind]
    else:
        first_fault_type = first_fault_type or type(caught)
        record.update(type="%s.%s" % (type(caught).__module__, type(caught).__qualname__),
                      is_exception=isinstance(caught, Exception),
                      args=[str(arg) for arg in caught.args],
                      same_type_as_first=type(caught) is first_fault_type)
    records.append(record)
print(json.dumps(records))
"""


def run_in_child(code, *args, input=None, env=None):
    """`code` run by this interpreter in a process of its own, beside address_limit.py."""
    done = subprocess.run([sys.executable, "-c", code] + list(args), input=input, capture_output=True, text=True,
                          timeout=120, cwd=os.path.dirname(os.path.abspath(__file__)), env=env)
    assert done.returncode == 0, done.stderr
    return done


def steps(text):
    """The replies of one shell command: `text` in packets, then the empty reply."""
    return [reply(text[at:at + PACKET]) for at in range(0, len(text), PACKET)] + [reply("")]


def run_child(kinds):
    plan = [(kind, margin) for kind in kinds for margin in MARGINS]
    connections = [scenario(*steps(WARM_UP))["connections"][0]]
    connections += [scenario(*steps(OUTPUTS[kind]))["connections"][0] for kind, _ in plan]
    outputs = dict(OUTPUTS, warm=WARM_UP)
    with Peer({"connections": connections}) as peer:
        done = run_in_child(CHILD, peer.addr, input=json.dumps([plan, outputs]))
    return json.loads(done.stdout), done.stderr


no_limit_under_asan = pytest.mark.skipif(
    bool(os.environ.get("QUILLET_SANITIZED")),
    reason="AddressSanitizer maps memory of its own as the program runs and aborts when the address-space "
           "limit refuses it a mapping")


@pytest.mark.skipif(IS_PYPY, reason="PyPy collects the output in the library's own buffer, not in a str, and "
                                    "its collector maps memory at its own pace, so a limit cannot single out "
                                    "the str")
@no_limit_under_asan
@pytest.mark.parametrize("kinds", [["move", "decode"], ["decode", "move"]], ids=["move first", "decode first"])
def test_a_str_that_cannot_be_made_raises_the_same_fault_in_either_order(kinds):
    records, stderr = run_child(kinds)
    faults = {kind: 0 for kind in kinds}
    for record in records:
        outcome = {key: value for key, value in record.items() if key not in ("kind", "margin")}
        if outcome == {"returned": True}:
            continue  # this margin happened to leave room for the str
        assert outcome == FAULT, record
        faults[record["kind"]] += 1
    assert all(faults.values()), records
    # The interpreter's own exception is printed before each fault.
    assert stderr.splitlines().count("MemoryError") == sum(faults.values()), stderr


# An output past the move where the address space for a str of STR_CAPACITY cannot be
# had: it goes on in a str of its own size, which grows as it does. Under AddressSanitizer,
# which cannot run under an address-space limit, its allocator refuses the large str.
STR_CAPACITY = (32 << 20) + 1  # python/str_output.hpp
ROOM = 8 << 20

GROWING_CHILD = r"""
import json, sys
from address_limit import room_for
from quillet_py import HdcClient

client = HdcClient(sys.argv[1])
client.shell("warm")
with room_for(None if sys.argv[2] == "none" else int(sys.argv[2])):
    try:
        bytearray(%d)
        refused = False
    except MemoryError:
        refused = True
    output = client.shell("long")
print(json.dumps([refused, output, client.shell("next")]))
""" % STR_CAPACITY


@pytest.mark.skipif(IS_PYPY, reason="PyPy collects the output in the library's own buffer, not in a str")
@pytest.mark.parametrize("length", [300 * 1000, 3 * 1000 * 1000])
def test_an_output_past_the_move_needs_only_room_for_itself(length):
    text = ("0123456789abcdef" * (length // 16 + 1))[:length]
    with serve(reply("w"), reply(""), {"expect": 3}, *steps(text), {"expect": 4}, reply("in step"), reply("")) as peer:
        if os.environ.get("QUILLET_SANITIZED"):
            options = os.environ.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1:max_allocation_size_mb=16"
            done = run_in_child(GROWING_CHILD, peer.addr, "none", env=dict(os.environ, ASAN_OPTIONS=options))
        else:
            done = run_in_child(GROWING_CHILD, peer.addr, str(ROOM))
    refused, output, after = json.loads(done.stdout)
    assert refused, "the limit leaves room for a str of STR_CAPACITY"
    assert output == text
    assert after == "in step"


# A read given up under memory pressure leaves the connection in step or failed. The
# shell's probe read gives up (its deadline passes) with 400 kB of a 500 kB packet in,
# under a limit that may leave no room to keep those bytes for the next read. Whatever the
# limit, the next calls, with the limit lifted, return the server's bytes in order, or fail
# at once with a clear error: never a receive into memory that has been given back.

PAYLOAD = b"\0\0" + b"p" * 499997 + b"."  # code 0, then text that does not end a line
KEPT = 400000  # bytes of it that come before the probe gives up

PROBE_SCENARIO = {"default": [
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

PROBE_CHILD = r"""
import json, sys
from address_limit import room_for
from quillet_py import HdcClient

def outcome(call):
    try:
        return call()
    except BaseException as error:
        return "%s: %s" % (type(error).__name__, error)

for extra in json.loads(sys.argv[2]):
    client = HdcClient(sys.argv[1])
    client.shell("warm")  # the buffers a thread keeps are in place
    with room_for(extra * 1024):
        probe = outcome(lambda: client.shell("probe"))
    later = [outcome(lambda: client.shell("next")), outcome(lambda: client.shell("third"))]
    print(json.dumps([extra, probe, later]), flush=True)
    del client
"""


@no_limit_under_asan
def test_a_probe_read_given_up_under_memory_pressure_leaves_the_stream_in_step_or_failed():
    with Peer(PROBE_SCENARIO) as peer:
        done = run_in_child(PROBE_CHILD, peer.addr, json.dumps(EXTRA_KIB))
    outcomes = [json.loads(line) for line in done.stdout.splitlines()]
    assert [o[0] for o in outcomes] == EXTRA_KIB
    faults = 0
    for extra, probe, later in outcomes:
        if probe != "x\n":
            assert probe == "InternalFault: out of memory", extra
            faults += 1
        assert later in (IN_STEP, FAILED), (extra, [text[:60] for text in later])
    assert faults, "no limit made the read run out of memory"
