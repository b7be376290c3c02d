"""Drives hdc_peer.py, the fake HDC host server beside this file, from Python.

The tests and the demo use it; works on CPython 3.11 and PyPy 3.9.
"""

import json
import os
import select
import struct
import subprocess
import sys
import time
from pathlib import Path
from typing import List, Optional

PEER_SCRIPT = Path(__file__).resolve().parent / "hdc_peer.py"

# Extra time allowed on top of a command's own timeout before the peer is
# taken to be stuck.
_SLACK = 30.0


class PeerConnection(object):
    __slots__ = ("closed", "closed_at", "script_done", "received")

    def __init__(self, closed, closed_at, script_done, received):
        self.closed = closed            # the client closed (or reset) its side
        self.closed_at = closed_at      # seconds since accept, None when open
        self.script_done = script_done  # every step of this connection ran
        self.received = received        # raw bytes the client sent

    def __repr__(self):
        return ("PeerConnection(closed=%r, closed_at=%r, script_done=%r, "
                "received=%d bytes)" % (self.closed, self.closed_at,
                                        self.script_done, len(self.received)))


def frame(payload):
    """Frames a payload: 4-byte big-endian length, then the bytes."""
    return struct.pack(">I", len(payload)) + bytes(payload)


def packets(received):
    """Splits a byte stream into packet payloads; a trailing partial packet is dropped."""
    out = []
    pos = 0
    while len(received) - pos >= 4:
        (n,) = struct.unpack_from(">I", received, pos)
        if len(received) - pos - 4 < n:
            break
        out.append(bytes(received[pos + 4:pos + 4 + n]))
        pos += 4 + n
    return out


class Peer(object):
    def __init__(self, scenario):
        self.ipv6 = scenario.get("family") == "ipv6"
        self._buf = bytearray()
        self._proc = subprocess.Popen(
            [sys.executable, str(PEER_SCRIPT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        try:
            self._write(json.dumps(scenario) + "\n")
            line = self._readline(_SLACK)
            if not line.startswith("PORT "):
                raise RuntimeError("peer did not start: %r" % line)
            self.port = int(line.split()[1])
        except BaseException:
            self._kill()
            raise

    @property
    def addr(self):
        host = "[::1]" if self.ipv6 else "127.0.0.1"
        return "%s:%d" % (host, self.port)

    def report(self):
        # type: () -> List[PeerConnection]
        return self._command("report", 0)

    def wait_closed(self, index, timeout=5):
        # type: (int, float) -> List[PeerConnection]
        return self._command("wait_closed %d %r" % (index, float(timeout)), timeout)

    def wait_accepted(self, count, timeout=5):
        # type: (int, float) -> List[PeerConnection]
        return self._command("wait_accepted %d %r" % (count, float(timeout)), timeout)

    def close(self):
        proc = self._proc
        if proc is None:
            return
        try:
            self._write("quit\n")
        except OSError:
            pass
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        self._proc = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- plumbing ---------------------------------------------------------
    def _kill(self):
        proc = self._proc
        if proc is None:
            return
        proc.kill()
        proc.wait()
        proc.stdin.close()
        proc.stdout.close()
        self._proc = None

    def _write(self, text):
        if self._proc is None:
            raise RuntimeError("peer is closed")
        self._proc.stdin.write(text.encode("utf-8"))
        self._proc.stdin.flush()

    def _readline(self, timeout):
        # type: (float) -> str
        deadline = time.monotonic() + timeout
        fd = self._proc.stdout.fileno()
        buf = self._buf
        scanned = 0
        # Reports carry every received byte as hex, so a line may be huge:
        # grow one bytearray and only search the newly read part.
        end = buf.find(b"\n")
        while end < 0:
            scanned = len(buf)
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("peer did not answer in time")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                raise RuntimeError("peer exited unexpectedly")
            buf += chunk
            end = buf.find(b"\n", scanned)
        line = bytes(buf[:end])
        del buf[:end + 1]
        return line.decode("utf-8")

    def _command(self, text, timeout):
        self._write(text + "\n")
        budget = float(timeout) + _SLACK
        line = self._readline(budget)
        if not line.startswith("CONNS "):
            raise RuntimeError("peer error: %s" % line)
        count = int(line.split()[1])
        conns = []  # type: List[PeerConnection]
        for _ in range(count):
            fields = self._readline(budget).split(" ")
            if len(fields) != 6 or fields[0] != "CONN":
                raise RuntimeError("bad report line: %r" % " ".join(fields))
            closed_at = None  # type: Optional[float]
            if fields[3] != "-":
                closed_at = float(fields[3])
            received = b"" if fields[5] == "-" else bytes.fromhex(fields[5])
            conns.append(PeerConnection(fields[2] == "1", closed_at,
                                        fields[4] == "1", received))
        end = self._readline(budget)
        if end != "END":
            raise RuntimeError("bad report end: %r" % end)
        return conns
