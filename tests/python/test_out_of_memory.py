"""An interpreter that cannot make the str of a collected output: the call raises the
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
import subprocess
import sys

import pytest

from conftest import IS_PYPY, reply, scenario
from peer import Peer

KIB = 1 << 10
MOVE_AT = 256 * KIB  # where an output moves into a str (python/str_output.hpp)
PACKET = 64 * KIB

# Allowed beyond what the child has mapped. The move needs a str of about 32 MiB, the
# decoding one of about 1 MiB (four bytes a character), which none of these margins
# leaves; the smallest still leaves room for the exception and its printing.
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
import json, resource, sys
from quillet_py import HdcClient

addr = sys.argv[1]
plan, outputs = json.load(sys.stdin)
SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)

def mapped_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def call(client, margin):
    text = caught = None
    if margin is not None:
        resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + margin, HARD))
    try:
        text = client.shell("x")
    except BaseException as error:
        caught = error
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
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


def steps(text):
    """The replies of one shell command: `text` in packets, then the empty reply."""
    return [reply(text[at:at + PACKET]) for at in range(0, len(text), PACKET)] + [reply("")]


def run_child(kinds):
    plan = [(kind, margin) for kind in kinds for margin in MARGINS]
    connections = [scenario(*steps(WARM_UP))["connections"][0]]
    connections += [scenario(*steps(OUTPUTS[kind]))["connections"][0] for kind, _ in plan]
    outputs = dict(OUTPUTS, warm=WARM_UP)
    with Peer({"connections": connections}) as peer:
        done = subprocess.run([sys.executable, "-c", CHILD, peer.addr], input=json.dumps([plan, outputs]),
                              capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


@pytest.mark.skipif(IS_PYPY, reason="PyPy collects the output in the library's own buffer, not in a str, and "
                                    "its collector maps memory at its own pace, so a limit cannot single out "
                                    "the str")
@pytest.mark.skipif(bool(os.environ.get("QUILLET_SANITIZED")),
                    reason="AddressSanitizer maps memory of its own as the program runs and aborts when "
                           "the address-space limit refuses it a mapping")
@pytest.mark.parametrize("kinds", [["move", "decode"], ["decode", "move"]], ids=["move first", "decode first"])
def test_a_str_that_cannot_be_made_raises_the_same_fault_in_either_order(kinds):
    records, stderr = run_child(kinds)
    faults = {kind: 0 for kind in kinds}
    for record in records:
        outcome = {key: value for key, value in record.items() if key not in ("kind", "margin")}
        if outcome == {"returned": True} and record["kind"] == "decode":
            continue  # this margin happened to leave room for the decoding
        assert outcome == FAULT, record
        faults[record["kind"]] += 1
    assert all(faults.values()), records
    # The interpreter's own exception is printed before each fault.
    assert stderr.splitlines().count("MemoryError") == sum(faults.values()), stderr
