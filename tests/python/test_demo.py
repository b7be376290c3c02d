"""The example drives every method against its own fake server, and says in one line
why it cannot reach a server it was given."""

import importlib.util
import os
import re
import socket
import subprocess
import sys

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
DEMO = os.path.join(ROOT, "examples", "demo.py")

EXPECTED = """\
list_targets(): ['7001005458323313']
wait_for_device(): '7001005458323313'
shell('ls -l /data/local'): 'total 8\\ndrwxr-xr-x 2 shell shell 4096 tmp'
file_send('demo.txt', '/data/local/tmp/demo.txt', compress=True): 'FileTransfer finish, Size:12, File count = 1, time:2ms'
file_recv('/data/local/tmp/demo.txt', 'demo-copy.txt', hold_timestamp=True): 'FileTransfer finish, Size:12, File count = 1, time:1ms'
fport('tcp:8080', 'tcp:8080'): 'Forwardport result:OK'
rport('tcp:9090', 'tcp:9090'): 'Forwardport result:OK'
fport('tcp:port', 'tcp:8080'): RuntimeError: Protocol error: Invalid TCP port: port
fport_remove('tcp:8080 tcp:8080'): 'Remove forward ruler success'
install(['demo.hap'], replace=True): '[Info]App install path:demo.hap msg:install bundle successfully.'
uninstall('com.example.demo'): '[Info]App uninstall path: msg:uninstall bundle successfully.'
hilog('-t Demo'): '01-01 00:00:00.000  1200  1200 I A00000/Demo: hello\\n'
connect_device('7001005458323313'): None
list_targets(): ['7001005458323313']
"""


def test_demo_against_its_own_server_says_so_first():
    done = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    first, rest = done.stdout.split("\n", 1)
    assert re.fullmatch(r"no ADDR given: talking to the project's fake server \(fake_server/hdc_peer\.py\), "
                        r"started on 127\.0\.0\.1:\d+; its device and its answers are made up", first), first
    assert rest == EXPECTED


def run_demo(*args):
    return subprocess.run([sys.executable, DEMO] + list(args), capture_output=True, text=True, timeout=120)


@pytest.fixture
def refusing_addr():
    """A loopback port that refuses connects: bound, never listening."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    yield "127.0.0.1:%d" % sock.getsockname()[1]
    sock.close()


def test_a_refused_connect_is_one_line_and_a_failure(refusing_addr):
    done = run_demo(refusing_addr)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == ("could not connect to %s: I/O error: Connection refused (os error 111); "
                           "is the HDC server running?\n" % refusing_addr)


@pytest.mark.parametrize("addr, error", [
    ("8710", "I/O error: invalid socket address"),
    ("127.0.0.1:87100", "I/O error: invalid port value"),
])
def test_an_address_that_does_not_parse_is_one_line_naming_the_form(addr, error):
    done = run_demo(addr)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == ("could not connect to %s: %s; ADDR is host:port, for example 127.0.0.1:8710\n"
                           % (addr, error))


def test_an_empty_host_gets_the_hint_for_a_malformed_address():
    # Checked on the hint itself: connecting would hand an empty name to the system resolver.
    spec = importlib.util.spec_from_file_location("demo", DEMO)
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    lookup = RuntimeError("I/O error: failed to lookup address information: Name or service not known")
    assert demo.connect_hint(":8710", lookup) == "ADDR is host:port, for example 127.0.0.1:8710"
    assert demo.connect_hint("device-host:8710", lookup) == "is the HDC server running?"


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_prints_usage_and_connects_nowhere(option):
    done = run_demo(option)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.startswith("usage: %s [-h] [ADDR]\n\nDrives every HdcClient method once" % DEMO)


def test_the_script_answers_help_before_it_installs_anything():
    # Any step of the script (deps, venv, build) would announce itself before the usage.
    script = os.path.join(ROOT, "scripts", "demo.sh")
    done = subprocess.run(["bash", script, "--help"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    # The usage names the command that was typed, not the program behind it.
    assert done.stdout.startswith("usage: bash %s [-h] [ADDR]\n" % script)


@pytest.mark.parametrize("args", [["-x"], ["127.0.0.1:8710", "extra"]])
def test_other_options_and_extra_arguments_are_usage_errors(args):
    done = run_demo(*args)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith("usage: {0} [-h] [ADDR]\n{0}: error: unrecognized arguments: ".format(DEMO))
