#!/usr/bin/env bash
# Builds quillet_py for CPython (python3) and PyPy (pypy3), each into a venv of its own
# (.venv-cpython, .venv-pypy, created when missing), and runs tests/python with each.
# Installs are silent unless they fail; numpy is optional and taken only as a binary
# wheel (its tests skip without it). Both suites run even when the first fails; each
# adds its line to the summary. Then the CMake and scripts suite (test_build_*.py), once,
# on CPython: it tests the build rather than the module, and looks at the wheel's files in
# both venvs, so it comes after both installs. Exits non-zero when any suite fails.
set -u
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
source scripts/lib/module.sh
source scripts/lib/pytest.sh
begin_summary

run_suite() {
    local name=$1 label=$2 interpreter=$3 venv=$4
    local python="$venv/bin/python" title="Python suite on $2" start=$SECONDS
    if ! ensure_venv "$interpreter" "$venv" pytest numpy? ||
       ! install_module "$venv" "$name" "$label" strict; then
        summarise failed "$title" "not run: the venv or the module did not install (see above)"
        return 1
    fi
    run_pytest "$title" "$python" "$start" "python-$name" "${MODULE_TESTS[@]}"
}

if ! bash scripts/install-deps.sh; then
    summarise failed "Python suites" "not run: the packages they need did not install (see above)"
else
    run_suite cpython CPython python3 .venv-cpython || summary_failed=1
    run_suite pypy PyPy pypy3 .venv-pypy || summary_failed=1
    title="CMake and scripts suite"
    if module_is_current .venv-cpython; then
        run_pytest "$title" .venv-cpython/bin/python "$SECONDS" build-system "${BUILD_TESTS[@]}" || summary_failed=1
    else
        summarise failed "$title" "not run: the venv of CPython or its module did not install (see above)"
    fi
fi
finish_summary
