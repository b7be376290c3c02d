# Sourced by the scripts that need quillet_py installed. install_module NAME INTERPRETER
# VENV [PACKAGE...] creates VENV with INTERPRETER when it is missing, installs the
# PACKAGEs, then builds quillet_py from this checkout and installs it into VENV. The build
# directory is kept per interpreter (build-python-NAME) so that a second run rebuilds
# only what changed. Silent unless it fails: then it prints the log and returns non-zero.

PIP_FLAGS=(-q --disable-pip-version-check --no-input)

install_module() {
    local name=$1 interpreter=$2 venv=$3
    shift 3
    local python="$venv/bin/python"
    local log
    log=$(mktemp)
    if [ ! -x "$python" ]; then
        if ! { "$interpreter" -m venv "$venv" && "$python" -m pip install "${PIP_FLAGS[@]}" --upgrade pip; } >"$log" 2>&1; then
            cat "$log"; rm -f "$log"; rm -rf "$venv"; return 1
        fi
    fi
    # --force-reinstall because the version does not change.
    if ! { { [ $# -eq 0 ] || "$python" -m pip install "${PIP_FLAGS[@]}" "$@"; } &&
           "$python" -m pip install "${PIP_FLAGS[@]}" --force-reinstall --no-deps \
               --config-settings=build-dir="build-python-$name" . ; } >"$log" 2>&1; then
        cat "$log"; rm -f "$log"; return 1
    fi
    rm -f "$log"
}
