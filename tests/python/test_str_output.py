"""Collected outputs as they become the call's str: small ones from an ordinary buffer,
long ones collected straight into a str on CPython, non-ASCII text decoded once, and a
failure that drops whatever was collected."""

import pytest

from conftest import reply, serve
from quillet_py import HdcClient

KIB = 1 << 10
MOVE_AT = 256 * KIB  # where an output moves into a str (python/str_output.hpp)
E_ACUTE = "\u00e9"  # two bytes in UTF-8


def pieces(text, size):
    """`text` as replies of at most `size` characters, then the empty reply."""
    return [reply(text[at:at + size]) for at in range(0, len(text), size)] + [reply("")]


def ascii_text(length):
    line = "0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ!\n"
    return (line * (length // len(line) + 1))[:length].replace("\n", ".")


# Output lengths around the point where the output moves, in bytes.
LENGTHS = [1, MOVE_AT - 1, MOVE_AT, MOVE_AT + 1, 3 * MOVE_AT]


@pytest.mark.parametrize("length", LENGTHS)
@pytest.mark.parametrize("packet", [1000, 64 * KIB])
def test_ascii_outputs_around_the_move(length, packet):
    text = ascii_text(length)
    with serve(*pieces(text, packet)) as peer:
        assert HdcClient(peer.addr).shell("x") == text


def non_ascii_cases():
    """(id, text): one two-byte character at each boundary of an ASCII output."""
    for length in [MOVE_AT - 2, MOVE_AT, 3 * MOVE_AT]:
        for at in sorted({0, 1, 999, 1000, MOVE_AT - 2, MOVE_AT - 1, MOVE_AT, length - 1}):
            if at < length:
                text = ascii_text(length)
                yield "%d at %d" % (length, at), text[:at] + E_ACUTE + text[at + 1:]


CASES = list(non_ascii_cases())


@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_a_non_ascii_character_at_each_boundary(text):
    with serve(*pieces(text, 1000)) as peer:
        got = HdcClient(peer.addr).shell("x")
        assert got == text
        assert len(got.encode()) == len(text) + 1


@pytest.mark.parametrize("collected", [10, MOVE_AT + 10])
@pytest.mark.parametrize("non_ascii", [False, True])
def test_a_failure_after_part_of_the_output_drops_it(collected, non_ascii):
    text = ascii_text(collected)
    if non_ascii:
        text = E_ACUTE + text[1:]
    bad = {"send_hex": "6f6bff"}  # "ok" and a byte that is not UTF-8
    with serve(*pieces(text, 64 * KIB)[:-1], bad, reply("after"), reply("")) as peer:
        client = HdcClient(peer.addr)
        with pytest.raises(RuntimeError) as raised:
            client.shell("x")
        assert raised.value.args == ("UTF-8 error: invalid utf-8 sequence of 1 bytes from index 2",)
        assert client.shell("next") == "after"


@pytest.mark.parametrize("call", [
    lambda c: c.hilog(None),
    lambda c: c.install(["a.hap"]),
    lambda c: c.file_recv("r", "l"),
], ids=["hilog", "install", "file_recv"])
def test_every_collecting_command_collects_long_outputs(call):
    text = ascii_text(MOVE_AT + 5) + E_ACUTE
    with serve(*pieces(text, 64 * KIB)) as peer:
        assert call(HdcClient(peer.addr)) == text
