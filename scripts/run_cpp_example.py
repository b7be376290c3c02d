"""Runs the C++ example against the test peer and checks what it prints and sends."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_server"))
from peer import Peer, packets  # noqa: E402

SCENARIO = {"connections": [[
    {"handshake": 44},
    {"expect": 2}, {"send": "QZX0917K55000281\r\n", "code": 0},
    {"expect": 3}, {"send": "total 0\n", "code": 0}, {"send": "", "code": 0},
    {"hold": True},
]]}
EXPECTED = "device: QZX0917K55000281\ntotal 0\n"


def main():
    with Peer(SCENARIO) as peer:
        run = subprocess.run([sys.argv[1], peer.addr, "ls -l /data"], capture_output=True, text=True, timeout=60)
        sent = packets(peer.wait_closed(0)[0].received)[1:]
    if run.returncode != 0 or run.stdout != EXPECTED or sent != [b"list targets", b"shell ls -l /data"]:
        print("C++ example failed: exit %d\nstdout: %r\nstderr: %r\nsent: %r"
              % (run.returncode, run.stdout, run.stderr, sent))
        return 1
    print("C++ example built through find_package(quillet) and ran: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
