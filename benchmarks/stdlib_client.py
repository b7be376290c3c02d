"""A pure-Python client of the same protocol on the standard library alone, written the
way a careful Python programmer would: a blocking socket, a 1 MiB read-ahead bytearray
filled with recv_into, a shell output collected in an io.BytesIO and decoded once at the
end. quillet_py is measured against it on each interpreter. (A bytearray collects as
fast as io.BytesIO on CPython, but on PyPy appending to one runs at a quarter of the
speed.)

The read-ahead buffer is made at the first command: a bytearray is zero-filled when it
is made, and an idle or short-lived client should not pay for 1 MiB of pages.
"""

import io
import socket
import struct

READ_AHEAD = 1 << 20
HANDSHAKE_BUFFER = 512
MAX_PAYLOAD = 523264
KEY_AT, KEY_SIZE = 12, 32
LONG_RECORD = 108  # a record at least this long is answered at this length
REPLY_CODES = frozenset((0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004))
# A kernel receive timeout (seconds, microseconds) rather than settimeout(): the socket
# stays blocking, so no poll runs before each receive, and a silent server still ends a read.
RECEIVE_TIMEOUT = struct.pack("ll", 10, 0)
HEADER = struct.Struct(">I")
LIST_TARGETS = HEADER.pack(12) + b"list targets"


class StdlibClient:
    def __init__(self, addr):
        host, _, port = addr.rpartition(":")
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, RECEIVE_TIMEOUT)
            sock.connect((host, int(port)))
        except BaseException:
            sock.close()
            raise
        self._sock = sock
        self._buffer = bytearray(HANDSHAKE_BUFFER)
        self._view = memoryview(self._buffer)
        self._begin = self._end = 0  # bytes not handed out yet: _buffer[_begin:_end]
        try:
            self._handshake()
        except BaseException:
            self.close()
            raise

    def close(self):
        self._view.release()
        self._sock.close()

    def list_targets(self):
        self._prepare()
        self._sock.sendall(LIST_TARGETS)
        start, end = self._payload()
        text = str(self._view[start:end], "utf-8")
        return [line for line in (piece.strip() for piece in text.split("\n")) if line]

    def shell(self, command):
        self._prepare()
        self._send(b"shell " + command.encode())
        out = io.BytesIO()
        view = self._view
        while True:
            start, end = self._payload()
            if start == end:
                return out.getvalue().decode("utf-8")
            out.write(view[start:end])

    def _handshake(self):
        start, end = self._payload()
        record = bytes(self._view[start:end])
        if len(record) < KEY_AT + KEY_SIZE or not record.startswith(b"OHOS HDC"):
            raise ConnectionError("not an HDC server")
        answer = bytearray(record[: LONG_RECORD if len(record) >= LONG_RECORD else KEY_AT + KEY_SIZE])
        answer[KEY_AT : KEY_AT + KEY_SIZE] = bytes(KEY_SIZE)
        self._send(answer)

    def _prepare(self):
        if len(self._buffer) < READ_AHEAD:
            self._move_to(bytearray(READ_AHEAD))

    def _send(self, payload):
        self._sock.sendall(HEADER.pack(len(payload)) + payload)

    def _payload(self):
        """The next reply's text, without its reply code, as a range of _buffer that stays
        valid until the next read."""
        self._fill(4)
        begin = self._begin
        (size,) = HEADER.unpack_from(self._buffer, begin)
        if not 0 < size <= MAX_PAYLOAD:
            raise ConnectionError("bad packet length %d" % size)
        self._begin = begin + 4
        self._fill(size)
        buffer, start = self._buffer, self._begin
        end = start + size
        if size >= 2 and buffer[start] | buffer[start + 1] << 8 in REPLY_CODES:
            start += 2
        if end == self._end:
            self._begin = self._end = 0  # the next receive gets the whole buffer
        else:
            self._begin = end
        return start, end

    def _fill(self, need):
        """Makes at least `need` bytes stand in the buffer from _begin on."""
        begin, end = self._begin, self._end
        if begin + need > len(self._buffer):  # a packet runs past the end: move it to the front
            self._move_to(self._buffer if need <= len(self._buffer) else bytearray(need))
            begin, end = self._begin, self._end
        view, recv_into = self._view, self._sock.recv_into
        while end - begin < need:
            got = recv_into(view[end:])
            if not got:
                raise ConnectionError("early eof")
            end += got
        self._end = end

    def _move_to(self, buffer):
        kept = self._view[self._begin : self._end]
        count = len(kept)
        if buffer is self._buffer:
            buffer[:count] = kept.tobytes()
        else:
            buffer[:count] = kept
            self._view.release()
            self._buffer, self._view = buffer, memoryview(buffer)
        kept.release()
        self._begin, self._end = 0, count
