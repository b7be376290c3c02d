#!/usr/bin/env python3
"""Drives every HdcClient method once and prints what each call returns.

Without ADDR the demo starts the project's fake server (fake_server/hdc_peer.py) in
a process of its own on loopback, scripted to answer each command plausibly, says so in
its first line, and talks to that. A call that fails prints its RuntimeError text
instead of a result; a server that cannot be reached ends the demo with one line saying
why.

bash scripts/demo.sh [ADDR] runs this after installing what is missing, the module
included when its sources changed since its last install.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE = "7001005458323313"


def reply(text):
    return {"send": text, "code": 0}


def main_connection():
    # One reply per command, in the order run() sends them; "expect" waits until the
    # client has sent that many packets (its handshake answer included).
    answers = [
        [reply(DEVICE + "\n")],                                          # list_targets
        [reply("[Info]Target device is " + DEVICE)],                     # wait_for_device
        [reply("total 8\ndrwxr-xr-x 2 shell shell 4096 tmp"), reply("")],  # shell
        [reply("FileTransfer finish, Size:12, File count = 1, time:2ms")],  # file_send
        [reply("FileTransfer finish, Size:12, File count = 1, time:1ms")],  # file_recv
        [reply("Forwardport result:OK")],                                # fport
        [reply("Forwardport result:OK")],                                # rport
        [reply("[Info]App install path:demo.hap msg:install bundle successfully.")],  # install
        [reply("[Info]App uninstall path: msg:uninstall bundle successfully.")],      # uninstall
        [reply("01-01 00:00:00.000  1200  1200 I A00000/Demo: hello\n"), reply("")],   # hilog
    ]
    steps = [{"handshake": 44}]
    for count, replies in enumerate(answers, start=2):
        steps.append({"expect": count})
        steps.extend(replies)
    return steps + [{"hold": True}]


SCENARIO = {"connections": [
    main_connection(),
    # fport_remove opens a short connection of its own.
    [{"handshake": 44}, {"expect": 2}, reply("Remove forward ruler success"), {"hold": True}],
    # connect_device replaces the main connection with one bound to the device.
    [{"handshake": 44}, {"expect": 2}, reply(DEVICE), {"hold": True}],
]}


def show(name, call):
    try:
        result = call()
    except RuntimeError as error:
        print("%s: RuntimeError: %s" % (name, error))
    else:
        print("%s: %r" % (name, result))


def run(client):
    show("list_targets()", client.list_targets)
    show("wait_for_device()", client.wait_for_device)
    show("shell('ls -l /data/local')", lambda: client.shell("ls -l /data/local"))
    show("file_send('demo.txt', '/data/local/tmp/demo.txt', compress=True)",
         lambda: client.file_send("demo.txt", "/data/local/tmp/demo.txt", compress=True))
    show("file_recv('/data/local/tmp/demo.txt', 'demo-copy.txt', hold_timestamp=True)",
         lambda: client.file_recv("/data/local/tmp/demo.txt", "demo-copy.txt", hold_timestamp=True))
    show("fport('tcp:8080', 'tcp:8080')", lambda: client.fport("tcp:8080", "tcp:8080"))
    show("rport('tcp:9090', 'tcp:9090')", lambda: client.rport("tcp:9090", "tcp:9090"))
    show("fport('tcp:port', 'tcp:8080')", lambda: client.fport("tcp:port", "tcp:8080"))
    show("fport_remove('tcp:8080 tcp:8080')", lambda: client.fport_remove("tcp:8080 tcp:8080"))
    show("install(['demo.hap'], replace=True)", lambda: client.install(["demo.hap"], replace=True))
    show("uninstall('com.example.demo')", lambda: client.uninstall("com.example.demo"))
    show("hilog('-t Demo')", lambda: client.hilog("-t Demo"))
    show("connect_device(%r)" % DEVICE, lambda: client.connect_device(DEVICE))
    show("list_targets()", client.list_targets)


def connect_hint(addr, error):
    # An address that does not parse, or names no host, is a typing slip, not a missing
    # server.
    host, colon, _ = addr.rpartition(":")
    if not colon or not host or str(error).endswith(("invalid socket address", "invalid port value")):
        return "ADDR is host:port, for example 127.0.0.1:8710"
    return "is the HDC server running?"


def demo(addr):
    from quillet_py import HdcClient

    try:
        client = HdcClient(addr)
    except RuntimeError as error:
        sys.stderr.write("could not connect to %s: %s; %s\n" % (addr, error, connect_hint(addr, error)))
        return 1
    run(client)
    return 0


def parse_arguments(argv):
    # The usage names the command as it was typed: scripts/demo.sh passes its own.
    prog = os.environ.get("QUILLET_DEMO_PROG") or sys.argv[0]
    parser = argparse.ArgumentParser(
        prog=prog, description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("addr", nargs="?", metavar="ADDR",
                        help="the HDC host server as host:port, for example 127.0.0.1:8710")
    return parser.parse_args(argv)


def main(argv):
    # Arguments are checked before the module is imported, so --help works before a build.
    addr = parse_arguments(argv).addr
    if addr is not None:
        return demo(addr)
    sys.path.insert(0, os.path.join(HERE, os.pardir, "fake_server"))
    from peer import Peer

    with Peer(SCENARIO) as peer:
        print("no ADDR given: talking to the project's fake server (fake_server/hdc_peer.py), started on %s; "
              "its device and its answers are made up" % peer.addr)
        return demo(peer.addr)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
