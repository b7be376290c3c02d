#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suite with ctest, the C++
# example built against the installed package, then the Python suite on CPython and on PyPy. Every suite runs even when an earlier one fails, so
# one run shows everything; the run ends with one summary line per suite and a verdict,
# and exits non-zero when anything failed. A new step adds its line with `summarise`
# (scripts/lib/report.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
begin_summary

# ctest_summary LABEL LOG STATUS START: the summary line of a ctest run from its closing
# lines and exit status, with the failing tests under it.
ctest_summary() {
    local label=$1 log=$2 status=$3 start=$4 total failed
    total=$(sed -n 's/.*tests passed.* out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ]; then
        summarise failed "$label" "FAILED, ctest reported no result ($(took "$start"))"
    elif ((${failed:-0} == 0 && status == 0)); then
        summarise passed "$label" "$total passed ($(took "$start"))" "$total"
    else
        local text="FAILED, ${failed:-0} of $total failed"
        ((${failed:-0})) || text="FAILED, ctest exited with status $status"
        summarise failed "$label" "$text ($(took "$start"))" $((total - ${failed:-0})) "${failed:-0}"
        sed -n '/The following tests FAILED:/,$s/^[[:space:]]*\([0-9]* - .*\)$/\1/p' "$log" | summary_details
    fi
}

if ! bash scripts/install-deps.sh; then
    summarise failed "dependencies" "FAILED to install (see above)"
    finish_summary
    exit 1
fi

start=$SECONDS
if bash scripts/build-cpp.sh; then
    step "running the C++ suite"
    log=$(mktemp)
    ctest --test-dir build --output-on-failure -j 2 --timeout 120 2>&1 | tee "$log"
    ctest_summary "C++ suite" "$log" "${PIPESTATUS[0]}" "$start"
    rm -f "$log"
else
    summarise failed "C++ suite" "not run: the build failed (see above)"
fi

start=$SECONDS
step "building the C++ example through find_package(quillet) and running it"
if quietly bash scripts/cpp-example.sh; then
    summarise passed "C++ example" "built against the installed package and ran ($(took "$start"))" 1
else
    summarise failed "C++ example" "FAILED (see above)" 0 1
fi

bash scripts/python-tests.sh || summary_failed=1
finish_summary
