#!/usr/bin/env bash
# The main job: builds and installs the module into .venv-cpython, then runs the example
# against ADDR, or against the project's own test server when no ADDR is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
venv=.venv-cpython
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip >/dev/null
"$venv/bin/python" -m pip install -q . >/dev/null
exec "$venv/bin/python" examples/demo.py "$@"
