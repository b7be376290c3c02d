# The module's venvs, sourced by demo.sh and python-tests.sh after report.sh: a venv
# per interpreter, an install of the module from this tree, and a stamp in the venv
# naming the sources that install was built from, so an install that would change
# nothing can be skipped.

PIP_OPTIONS=(--disable-pip-version-check --no-input)
PIP_FLAGS=(-q "${PIP_OPTIONS[@]}")

# ensure_venv INTERPRETER VENV: creates VENV with INTERPRETER when it is missing.
ensure_venv() {
    local interpreter=$1 venv=$2
    [ -x "$venv/bin/python" ] && return 0
    step "creating the venv $venv with $interpreter"
    if ! quietly "$interpreter" -m venv "$venv" ||
       ! quietly "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" --upgrade pip; then
        rm -rf "$venv"
        return 1
    fi
}

# build_inputs_hash: one hash over every file that can change the built module. It
# goes by exclusion, so a new source folder counts without being listed here; a stray
# file only costs a rebuild. The README only describes the wheel.
build_inputs_hash() {
    find . -mindepth 1 \( -name '.*' -o -name __pycache__ -o -path './build*' -o -path './dist' \
            -o -path './tests' -o -path './examples' -o -path './fake_server' -o -path './scripts' \
            -o -path './benchmarks' -o -path './*.md' \) -prune -o -type f -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d ' ' -f 1
}

stamp_of() {
    printf '%s/quillet-build-inputs' "$1"
}

# module_is_current VENV: the module in VENV was built from the sources as they are.
module_is_current() {
    [ -f "$(stamp_of "$1")" ] && [ "$(cat "$(stamp_of "$1")")" = "$(build_inputs_hash)" ]
}

# install_module VENV NAME LABEL: builds the module from this tree for the venv's
# interpreter and installs it there, saying how far the build is as it goes (pip -v
# shows the build's output). The build directory build-python-NAME is kept, so
# a later build recompiles only what changed; --force-reinstall because the version
# does not change.
install_module() {
    local venv=$1 name=$2 label=$3 inputs
    inputs=$(build_inputs_hash)
    rm -f "$(stamp_of "$venv")"
    step "building the module for $label and installing it into $venv"
    quietly_building "$venv/bin/python" -m pip install -v "${PIP_OPTIONS[@]}" --force-reinstall --no-deps \
        --config-settings=build-dir="build-python-$name" . || return 1
    printf '%s\n' "$inputs" >"$(stamp_of "$venv")"
}
