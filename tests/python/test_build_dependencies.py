"""The set-up step that every entry script runs first (scripts/install-deps.sh) installs
what is missing, as root or through sudo, and without either names what is missing and
the command that installs it."""

import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
NOBODY = 65534
# Debian's package of GNU hello: small, real, and never needed here.
ABSENT = "hello"

pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                       reason="needs root and setpriv to run the step as another user"),
    pytest.mark.skipif(shutil.which("dpkg-query") is None, reason="needs a Debian system"),
]


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "install ok installed" in done.stdout


@pytest.fixture
def tree():
    """The step and what it sources, in a tree that another user can read and write in
    (pytest's own folders are root's alone), and a folder for programs of the test's own."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "scripts" / "lib").mkdir(parents=True)
        for part in ["install-deps.sh", "lib/report.sh"]:
            shutil.copy(os.path.join(ROOT, "scripts", part), root / "scripts" / part)
        (root / "bin").mkdir()
        for writable in [root, root / "bin"]:
            writable.chmod(0o777)
        yield root


def as_nobody(tree, path):
    return subprocess.run(
        ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
         "bash", str(tree / "scripts" / "install-deps.sh"), ABSENT],
        capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL,
        env={"PATH": path, "HOME": str(tree), "LC_ALL": "C"})


@pytest.mark.skipif(installed(ABSENT), reason="needs a package that is not installed")
def test_without_root_and_sudo_the_step_stops_with_the_packages_and_the_command(tree):
    path = "%s:/usr/bin:/bin" % (tree / "bin")
    if shutil.which("sudo", path=path):
        pytest.skip("sudo is installed")
    done = as_nobody(tree, path)
    assert done.returncode == 1
    lines = done.stdout.splitlines()
    assert len(lines) == 2, done.stdout
    first = "Missing Debian packages: "
    last = ". Installing them needs root, and there is no sudo; as root, run:"
    assert lines[0].startswith(first) and lines[0].endswith(last)
    packages = lines[0][len(first):-len(last)]
    assert packages.split()[-1] == ABSENT
    assert lines[1] == "  apt-get update && apt-get install -y " + packages
    # Nothing was attempted: apt-get's own lock error is what this replaces.
    assert done.stderr == ""
    assert not (tree / "build-logs").exists()


@pytest.mark.skipif(installed(ABSENT), reason="needs a package that is not installed")
def test_another_user_installs_through_sudo(tree):
    record = tree / "sudo-calls"
    sudo = tree / "bin" / "sudo"
    sudo.write_text('#!/bin/sh\necho "$*" >>%s\n' % record)
    sudo.chmod(sudo.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    done = as_nobody(tree, "%s:/usr/bin:/bin" % (tree / "bin"))
    assert done.returncode == 0, done.stdout + done.stderr
    calls = record.read_text().splitlines()
    assert len(calls) == 2
    assert calls[0] == "env DEBIAN_FRONTEND=noninteractive apt-get update -q"
    assert calls[1].startswith("env DEBIAN_FRONTEND=noninteractive apt-get install -y -q ")
    assert calls[1].split()[-1] == ABSENT
    assert done.stdout.splitlines()[0].startswith("==> installing Debian packages: ")


def test_with_everything_there_the_step_says_nothing():
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps.sh")],
                          capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
