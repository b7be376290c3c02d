# The C++ suites' summary lines, sourced by the scripts that run ctest (after report.sh).

# run_ctest LABEL BUILD_DIR: runs the build's tests and adds their summary line, with the
# figures the tests reported (cases swept, cycles checked) and each skipped test with its
# reason under it. Returns ctest's status.
run_ctest() {
    local label=$1 dir=$2 start=$SECONDS log status
    log=$(mktemp)
    QUILLET_FIGURES=$(mktemp)
    export QUILLET_FIGURES
    step "running the $label"
    ctest --test-dir "$dir" --output-on-failure -j 2 --timeout 300 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    ctest_summary "$label" "$log" "$status" "$start" "$dir"
    # Every figure: each names a check that ran in full.
    sort "$QUILLET_FIGURES" | summary_details 100
    rm -f "$log" "$QUILLET_FIGURES"
    unset QUILLET_FIGURES
    return "$status"
}

# ctest_summary LABEL LOG STATUS START [BUILD_DIR]: the summary line of a ctest run from
# its closing lines and exit status, with the failing tests under it, and the skipped
# ones with the reason each gave (from the build's LastTest.log).
ctest_summary() {
    local label=$1 log=$2 status=$3 start=$4 dir=${5:-} total failed skipped
    total=$(sed -n 's/.*tests passed.* out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log" | tail -n 1)
    skipped=$(sed -n '/The following tests did not run:/,/^[^[:space:]]/p' "$log" | grep -c '(Skipped)')
    if [ -z "$total" ]; then
        summarise failed "$label" "FAILED, ctest reported no result ($(took "$start"))"
    elif ((${failed:-0} == 0 && status == 0)); then
        summarise passed "$label" "$((total - skipped)) passed, $skipped skipped ($(took "$start"))" \
            $((total - skipped)) 0 "$skipped"
    else
        local text="FAILED, ${failed:-0} of $total failed"
        ((${failed:-0})) || text="FAILED, ctest exited with status $status"
        summarise failed "$label" "$text ($(took "$start"))" $((total - ${failed:-0} - skipped)) "${failed:-0}" "$skipped"
        sed -n '/The following tests FAILED:/,$s/^[[:space:]]*\([0-9]* - .*\)$/\1/p' "$log" | summary_details
    fi
    ((skipped)) && [ -n "$dir" ] && skip_reasons "$dir/Testing/Temporary/LastTest.log" | summary_details
    return 0
}

# skip_reasons LASTTEST_LOG: "skipped NAME: REASON" for each test that GoogleTest skipped.
skip_reasons() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
         /: Skipped$/ { getline reason; print "skipped " name ": " reason }' "$1"
}
