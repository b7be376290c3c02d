#!/usr/bin/env bash
# Builds quillet_py for CPython (python3) and PyPy (pypy3), each into a venv of its own
# (.venv-cpython, .venv-pypy, created when missing), and runs tests/python with each.
# Installs are silent unless they fail; numpy is optional and taken only as a binary
# wheel (its tests skip without it). Exits non-zero when either suite fails.
set -u
cd "$(dirname "$0")/.."

PIP_FLAGS=(-q --disable-pip-version-check --no-input)

run_suite() {
    local name=$1 interpreter=$2 venv=$3
    local python="$venv/bin/python"
    local log
    log=$(mktemp)
    if [ ! -x "$python" ]; then
        if ! { "$interpreter" -m venv "$venv" && "$python" -m pip install "${PIP_FLAGS[@]}" --upgrade pip; } >"$log" 2>&1; then
            cat "$log"; rm -f "$log"; rm -rf "$venv"; return 1
        fi
    fi
    # The build directory is kept per interpreter so that a second run rebuilds
    # only what changed; --force-reinstall because the version does not change.
    if ! { "$python" -m pip install "${PIP_FLAGS[@]}" pytest &&
           "$python" -m pip install "${PIP_FLAGS[@]}" --force-reinstall --no-deps \
               --config-settings=build-dir="build-python-$name" . ; } >"$log" 2>&1; then
        cat "$log"; rm -f "$log"; return 1
    fi
    "$python" -m pip install "${PIP_FLAGS[@]}" --only-binary=:all: numpy >/dev/null 2>&1 || true
    rm -f "$log"
    echo "== $name"
    "$python" -m pytest tests/python -q -p no:cacheprovider
}

status=0
run_suite cpython python3 .venv-cpython || status=1
run_suite pypy pypy3 .venv-pypy || status=1
exit $status
