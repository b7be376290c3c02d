#!/usr/bin/env python3
"""Scriptable fake HDC host server for the tests and the demo.

Reads one JSON scenario line on stdin, listens on loopback, prints
"PORT <n>", then answers control commands (report, wait_closed,
wait_accepted, quit) one per stdin line. Every accepted connection runs
its own list of steps while a reader records all bytes the client sends.

A scenario is {"connections": [steps of the first connection, ...],
"default": steps of any later one, "family": "ipv6" to listen on ::1}.
The steps, each a JSON object:

    {"handshake": N}          send a handshake record of N bytes ("banner_hex"
                              replaces its first bytes)
    {"expect": N}             wait until the client has sent N packets in all
                              (its handshake answer is the first; "timeout")
    {"send": TEXT, "code": C} send one packet: the 2-byte little-endian code C
                              (when given), then TEXT in UTF-8
    {"send_hex": HEX}         send one packet with these payload bytes
    {"raw_hex": HEX}          send these bytes as they are, unframed
    {"bulk": {"total": N, "chunk": M, "code": C, "byte": B}}
                              send N bytes of B in packets of M
    {"sleep": SECONDS}        pause
    {"close": true}           shut the connection down
    {"reset": true}           abort it with a reset
    {"hold": true}            end the steps, keeping the connection open

A connection without steps of its own is closed at once.

Standard library only; must run on CPython 3.11 and PyPy 3.9.
"""

import json
import os
import socket
import struct
import sys
import threading
import time

DEFAULT_EXPECT_TIMEOUT = 30.0
RECV_SIZE = 256 * 1024
# Bulk sends are grouped into buffers of about this size so tiny chunk
# sizes do not turn into millions of sendall calls.
BULK_BATCH_BYTES = 1 << 20

KNOWN_STEPS = ("handshake", "expect", "send", "send_hex", "raw_hex", "bulk",
               "sleep", "close", "hold", "reset")

# One condition guards all connection state: the control loop and the
# expect steps wait on it, readers and script threads notify it.
state = threading.Condition()
connections = []


class ScriptStop(Exception):
    """The client went away; the remaining steps cannot run."""


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def handshake_record(length, banner_hex=None):
    record = bytearray(max(length, 0))
    for i in range(8, len(record)):
        record[i] = (i * 7 + 1) % 256
    head = b"OHOS HDC"[:len(record)]
    record[:len(head)] = head
    if banner_hex:
        banner = bytes.fromhex(banner_hex)
        if len(banner) >= len(record):
            return banner
        record[:len(banner)] = banner
    return bytes(record)


class Connection(object):
    def __init__(self, index, sock, steps):
        self.index = index
        self.sock = sock
        self.steps = steps
        self.accepted_at = time.monotonic()
        self.received = bytearray()
        self.frames = 0
        self._frame_pos = 0
        self.client_closed = False
        self.closed_at = None
        self.reader_done = False
        self.script_done = False
        # Kind of the step now running, None before and between steps.
        self.current_step = None
        # Set once we shut the socket ourselves, so the reader's EOF is not
        # mistaken for the client closing.
        self.server_closed = False
        self._sock_released = False

    # -- reader -----------------------------------------------------------
    def read_loop(self):
        client_closed = False
        while True:
            try:
                data = self.sock.recv(RECV_SIZE)
            except (ConnectionResetError, ConnectionAbortedError):
                client_closed = True
                break
            except OSError:
                break
            if not data:
                client_closed = True
                break
            with state:
                self._absorb(data)
                state.notify_all()
        with state:
            if client_closed and not self.server_closed:
                self.client_closed = True
                self.closed_at = time.monotonic() - self.accepted_at
            self.reader_done = True
            self._release_if_finished()
            state.notify_all()

    def _absorb(self, data):
        buf = self.received
        buf += data
        pos = self._frame_pos
        while len(buf) - pos >= 4:
            (n,) = struct.unpack_from(">I", buf, pos)
            if len(buf) - pos - 4 < n:
                break
            pos += 4 + n
            self.frames += 1
        self._frame_pos = pos

    # -- script -----------------------------------------------------------
    def run_script(self):
        try:
            for step in self.steps:
                with state:
                    self.current_step = step_kind(step)
                    state.notify_all()
                if not self._run_step(step):
                    break
        except ScriptStop:
            pass
        except Exception as exc:  # keep the peer alive; the test sees script_done
            sys.stderr.write("hdc_peer: connection %d step failed: %r\n"
                             % (self.index, exc))
        with state:
            self.script_done = True
            self.current_step = None
            state.notify_all()
        self._release_if_finished()

    def _send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            raise ScriptStop()

    def _run_step(self, step):
        """Runs one step; returns False when no further step may run."""
        if "handshake" in step:
            self._send(frame(handshake_record(int(step["handshake"]),
                                              step.get("banner_hex"))))
        elif "expect" in step:
            want = int(step["expect"])
            deadline = time.monotonic() + float(step.get("timeout", DEFAULT_EXPECT_TIMEOUT))
            with state:
                while self.frames < want:
                    if self.reader_done:
                        self.script_done = True
                        return False
                    left = deadline - time.monotonic()
                    if left <= 0:
                        break
                    state.wait(left)
        elif "send" in step:
            payload = step["send"].encode("utf-8")
            if "code" in step:
                payload = struct.pack("<H", int(step["code"])) + payload
            self._send(frame(payload))
        elif "send_hex" in step:
            self._send(frame(bytes.fromhex(step["send_hex"])))
        elif "raw_hex" in step:
            self._send(bytes.fromhex(step["raw_hex"]))
        elif "bulk" in step:
            self._bulk(step["bulk"])
        elif "sleep" in step:
            time.sleep(float(step["sleep"]))
        elif "close" in step:
            self._shut(socket.SHUT_RDWR)
            return False
        elif "reset" in step:
            self._reset()
            return False
        elif "hold" in step:
            return False
        return True

    def _bulk(self, opts):
        total = int(opts["total"])
        chunk = int(opts["chunk"])
        if chunk <= 0:
            raise ValueError("bulk chunk must be positive")
        prefix = b""
        if opts.get("code") is not None:
            prefix = struct.pack("<H", int(opts["code"]))
        fill = bytes([int(opts.get("byte", 0x61))])
        full, tail = divmod(total, chunk)
        if full:
            packet = frame(prefix + fill * chunk)
            per_batch = max(1, BULK_BATCH_BYTES // len(packet))
            batches, rest = divmod(full, per_batch)
            if batches:
                batch = packet * per_batch
                for _ in range(batches):
                    self._send(batch)
            if rest:
                self._send(packet * rest)
        if tail:
            self._send(frame(prefix + fill * tail))

    def _shut(self, how):
        # This is the script's last step: mark it done before the client can
        # see the close, so a report it asks for next already shows that.
        with state:
            self.server_closed = True
            self.script_done = True
            state.notify_all()
        try:
            self.sock.shutdown(how)
        except OSError:
            pass

    def _reset(self):
        # SHUT_RD wakes the reader without sending a FIN; the final close,
        # with SO_LINGER 0 set first, then makes the kernel send a reset.
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                 struct.pack("ii", 1, 0))
        except OSError:
            pass
        self._shut(socket.SHUT_RD)

    def _release_if_finished(self):
        # The socket is closed only once both threads are done with it;
        # closing under a blocked recv would not wake it on Linux. It is
        # closed under the lock, so whoever sees both threads done also sees
        # the socket closed (a reset already sent), never the moment between.
        with state:
            if not (self.reader_done and self.script_done) or self._sock_released:
                return
            self._sock_released = True
            try:
                self.sock.close()
            except OSError:
                pass

    def settled_after_close(self):
        # Once the client is gone, a script still in an expect step, or
        # about to enter its next step, is moments from giving up; wait for
        # that so the report shows it. Sleeps and sends may run on.
        return self.reader_done and (
            self.script_done or self.current_step not in (None, "expect"))

    def snapshot(self):
        return (self.index, self.client_closed, self.closed_at,
                self.script_done, bytes(self.received))


def step_kind(step):
    for key in KNOWN_STEPS:
        if key in step:
            return key
    return None


def validate(scenario):
    if not isinstance(scenario, dict):
        raise ValueError("scenario must be a JSON object")
    lists = list(scenario.get("connections", []))
    if scenario.get("default") is not None:
        lists.append(scenario["default"])
    for steps in lists:
        if not isinstance(steps, list):
            raise ValueError("connection steps must be a list")
        for step in steps:
            if not isinstance(step, dict) or not any(k in step for k in KNOWN_STEPS):
                raise ValueError("unknown step: %r" % (step,))


def accept_loop(listener, scenario):
    scripts = scenario.get("connections", [])
    default = scenario.get("default")
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        with state:
            index = len(connections)
            if index < len(scripts):
                steps = scripts[index]
            elif default is not None:
                steps = default
            else:
                steps = [{"close": True}]
            conn = Connection(index, sock, steps)
            connections.append(conn)
            state.notify_all()
        threading.Thread(target=conn.read_loop, daemon=True).start()
        threading.Thread(target=conn.run_script, daemon=True).start()


def report_lines():
    with state:
        snaps = [c.snapshot() for c in connections]
    lines = ["CONNS %d" % len(snaps)]
    for index, closed, closed_at, done, data in snaps:
        lines.append("CONN %d %d %s %d %s" % (
            index, 1 if closed else 0,
            "-" if closed_at is None else "%.6f" % closed_at,
            1 if done else 0,
            data.hex() if data else "-"))
    lines.append("END")
    return lines


def emit(lines):
    sys.stdout.write("".join(line + "\n" for line in lines))
    sys.stdout.flush()


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    with state:
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0:
                return
            state.wait(left)


def main():
    line = sys.stdin.readline()
    try:
        scenario = json.loads(line)
        validate(scenario)
    except ValueError as exc:
        emit(["ERROR bad scenario: %s" % exc])
        return 1

    ipv6 = scenario.get("family") == "ipv6"
    family = socket.AF_INET6 if ipv6 else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("::1" if ipv6 else "127.0.0.1", 0))
        listener.listen(int(scenario.get("backlog", 64)))
    except OSError as exc:
        emit(["ERROR listen failed: %s" % exc])
        return 1
    emit(["PORT %d" % listener.getsockname()[1]])

    threading.Thread(target=accept_loop, args=(listener, scenario), daemon=True).start()

    while True:
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if not words:
            continue
        cmd = words[0]
        try:
            if cmd == "quit":
                break
            elif cmd == "report":
                pass
            elif cmd == "wait_closed":
                index, timeout = int(words[1]), float(words[2])

                def closed():
                    # This also ends on a connection the peer shut itself:
                    # the client closing can no longer be seen on it.
                    return (index < len(connections)
                            and connections[index].settled_after_close())
                wait_for(closed, timeout)
            elif cmd == "wait_accepted":
                count, timeout = int(words[1]), float(words[2])
                wait_for(lambda: len(connections) >= count, timeout)
            else:
                emit(["ERROR unknown command: %s" % cmd])
                continue
        except (IndexError, ValueError):
            emit(["ERROR bad arguments: %s" % line.strip()])
            continue
        emit(report_lines())

    # Shut the listener first so no connection sneaks in while closing.
    try:
        listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    listener.close()
    with state:
        conns = list(connections)
    for conn in conns:
        try:
            conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    sys.stdout.flush()
    # Daemon threads may still sit in blocking calls; leave without
    # waiting for interpreter teardown to untangle them.
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
