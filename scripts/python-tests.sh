#!/usr/bin/env bash
# Builds quillet_py for CPython (python3) and PyPy (pypy3), each into a venv of its own
# (.venv-cpython, .venv-pypy, created when missing), and runs tests/python with each.
# Installs are silent unless they fail; numpy is optional and taken only as a binary
# wheel (its tests skip without it). Exits non-zero when either suite fails.
set -u
cd "$(dirname "$0")/.."
source scripts/python-venv.sh

run_suite() {
    local name=$1 interpreter=$2 venv=$3
    install_module "$name" "$interpreter" "$venv" pytest || return 1
    "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" --only-binary=:all: numpy >/dev/null 2>&1 || true
    echo "== $name"
    "$venv/bin/python" -m pytest tests/python -q -p no:cacheprovider
}

status=0
run_suite cpython python3 .venv-cpython || status=1
run_suite pypy pypy3 .venv-pypy || status=1
exit $status
