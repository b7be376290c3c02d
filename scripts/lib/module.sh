# The module's venvs, sourced by demo.sh and python-tests.sh after report.sh: a venv
# per interpreter, an install of the module from this tree, and a stamp in the venv
# naming the sources that install was built from, so an install that would change
# nothing can be skipped.

source scripts/lib/configure.sh

PIP_OPTIONS=(--disable-pip-version-check --no-input)
PIP_FLAGS=(-q "${PIP_OPTIONS[@]}")

# ensure_venv INTERPRETER VENV [PACKAGE...]: VENV, made with INTERPRETER when it is
# missing, with each PACKAGE (a name that is also its module's) installed when it is
# missing, all in one step, and no step when nothing is. A PACKAGE ending in "?" is
# optional and taken only as a binary wheel (numpy: its tests skip without it).
ensure_venv() {
    local interpreter=$1 venv=$2 package missing=() made=0
    shift 2
    [ -x "$venv/bin/python" ] || made=1
    for package; do
        ((made == 0)) && "$venv/bin/python" -c "import ${package%\?}" 2>/dev/null || missing+=("$package")
    done
    if ((made)); then
        step "creating the venv $venv" "venv${venv#.venv}"
    elif ((${#missing[@]})); then
        step "installing ${missing[*]%\?} into $venv" "venv${venv#.venv}"
    else
        return 0
    fi
    if ((made)) && { ! quietly "$interpreter" -m venv "$venv" ||
                     ! quietly "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" --upgrade pip; }; then
        rm -rf "$venv"
        return 1
    fi
    for package in "${missing[@]}"; do
        if [[ $package == *\? ]]; then
            "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" --only-binary=:all: "${package%\?}" \
                >>"$step_log" 2>&1 || true
        else
            quietly "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" "$package" || return 1
        fi
    done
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

# install_build_requirements VENV: installs into VENV what building the module needs:
# the build requirements of pyproject.toml, then what the build backend asks for on
# this machine (CMake or Ninja from PyPI, when the system's are missing or too old). A
# list installed before, as the stamp in the venv says, costs no pip run.
install_build_requirements() {
    local venv=$1 stamp=$1/quillet-build-requirements listed requirements
    listed=$(python3 -c 'import tomllib
with open("pyproject.toml", "rb") as f: print("\n".join(tomllib.load(f)["build-system"]["requires"]))')
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$listed" ] && return 0
    rm -f "$stamp"
    mapfile -t requirements <<<"$listed"
    quietly "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" "${requirements[@]}" || return 1
    requirements=$("$venv/bin/python" -c 'from scikit_build_core.build import get_requires_for_build_wheel
print("\n".join(get_requires_for_build_wheel()))') || return 1
    if [ -n "$requirements" ]; then
        mapfile -t requirements <<<"$requirements"
        quietly "$venv/bin/python" -m pip install "${PIP_FLAGS[@]}" "${requirements[@]}" || return 1
    fi
    printf '%s\n' "$listed" >"$stamp"
}

# install_module VENV NAME LABEL [strict]: builds the module from this tree for the
# venv's interpreter and installs it there, saying how far the build is as it goes;
# "strict" (the tests) fails the install on a compiler warning. The demo's build and the
# tests' share the folder, so the warnings are looked for in the log rather than made
# errors by a flag, which would rebuild everything each time the other one builds. The build
# folder build-python-NAME is kept, so a later build recompiles only what changed. That
# needs the build to run in the venv: pip's isolated build puts scikit-build-core in a
# new temporary folder each time, which scikit-build-core takes for a new environment,
# so it deleted CMakeCache.txt and CMakeFiles/, and with them the library's objects.
# --force-reinstall because the version does not change. A folder configured for another
# compiler or interpreter is configured afresh (configure.sh), by scikit-build-core.
install_module() {
    local venv=$1 name=$2 label=$3 strict=${4:-} inputs fresh=false
    inputs=$(build_inputs_hash)
    rm -f "$(stamp_of "$venv")"
    step "building the module for $label into $venv" "module-$name"
    install_build_requirements "$venv" || return 1
    needs_fresh "build-python-$name" "$PWD/$venv/bin/python" && fresh=true
    QUILLET_NO_WARNINGS=$strict quietly_building "$venv/bin/python" -m pip install -v "${PIP_OPTIONS[@]}" \
        --no-build-isolation --force-reinstall --no-deps --config-settings=build-dir="build-python-$name" \
        --config-settings=cmake.fresh="$fresh" . ||
        return 1
    printf '%s\n' "$inputs" >"$(stamp_of "$venv")"
}
