"""The example drives every method against its own fake server."""

import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "examples", "demo.py")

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


def test_demo_against_its_own_server():
    done = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == EXPECTED
