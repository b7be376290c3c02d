"""Each entry script runs the one set-up step (scripts/install-deps.sh) before anything
else, so that each works alone on a fresh machine, and stops when it fails."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
ENTRY_SCRIPTS = ["test.sh", "demo.sh", "build-cpp.sh", "cpp-example.sh", "python-tests.sh",
                 "sanitizers.sh", "fuzz.sh", "bench.sh"]


def own_environment():
    """This environment less what a test run that runs this suite passes to its steps,
    so that the script under test begins a summary of its own."""
    return {name: value for name, value in os.environ.items() if not name.startswith("QUILLET_")}


@pytest.mark.parametrize("script", ENTRY_SCRIPTS)
def test_an_entry_script_sets_up_first_and_stops_when_that_fails(tmp_path, script):
    # The scripts alone, with a set-up that records its call and fails: nothing else of
    # the tree is there, so a script that went on without it would fail otherwise.
    shutil.copytree(os.path.join(ROOT, "scripts"), tmp_path / "scripts")
    record = tmp_path / "set-up called"
    (tmp_path / "scripts" / "install-deps.sh").write_text(
        'echo "$@" >>"%s"\necho "no packages here"\nexit 1\n' % record)
    done = subprocess.run(["bash", str(tmp_path / "scripts" / script)], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL, env=own_environment())
    assert done.returncode != 0
    assert record.exists(), done.stdout + done.stderr
    assert "==>" not in done.stdout.split("no packages here")[0]
    assert not (tmp_path / "build").exists() and not (tmp_path / ".venv-cpython").exists()
