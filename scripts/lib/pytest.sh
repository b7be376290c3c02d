# Running pytest and its summary line, sourced by the scripts that run the Python suite
# (after report.sh).

# The module's suite, and the CMake and scripts suite (tests/python/test_build_*.py),
# which tests the build rather than the module: the module's suite runs on each
# interpreter and under ASan, the other once per run (python-tests.sh).
MODULE_TESTS=(tests/python --ignore-glob='tests/python/test_build_*')
BUILD_TESTS=(tests/python/test_build_*.py)

# count WORD LINE: the number before WORD in pytest's closing line, 0 when absent.
count() {
    local found
    found=$(grep -oE "[0-9]+ $1" <<<"$2" | head -n 1)
    found=${found%% *}
    echo "${found:-0}"
}

# summarise_skips LOG: one detail line per skip reason of pytest's -rs report, with how
# many tests it skipped, in the order pytest gave them.
summarise_skips() {
    sed -n 's/^SKIPPED \[\([0-9]*\)\] [^ ]*:[0-9]*: \(.*\)$/\1\t\2/p' "$1" |
        awk -F '\t' '!($2 in n) { order[++k] = $2 } { n[$2] += $1 }
                     END { for (i = 1; i <= k; i++) print n[order[i]] " skipped: " order[i] }' |
        summary_details
}

# pytest_progress: how far the pytest run whose output (-q) is on standard input is.
pytest_progress() {
    sed -nE 's/.*\[ *([0-9]+%)\]$/\1 of the tests done/p' | tail -n 1
}

# run_pytest TITLE PYTHON START LOG TESTS...: runs pytest on TESTS (MODULE_TESTS or
# BUILD_TESTS) with PYTHON (in the environment the caller set) as a step with the log LOG
# and adds the summary line TITLE, timed from START. Returns pytest's status.
run_pytest() {
    local title=$1 python=$2 start=$3
    step "running the $title" "$4"
    shift 4
    local log status=0 closing passed failed errors skipped text
    watched pytest_progress "$python" -m pytest "$@" -q -p no:cacheprovider -rfEs || status=$?
    log=$step_log
    closing=$(grep -E '^=*[ ]*[0-9]+ (passed|failed|skipped|errors?)' "$log" | tail -n 1)
    passed=$(count passed "$closing")
    failed=$(count failed "$closing")
    errors=$(count 'errors?' "$closing")
    local errors_text="$errors errors"
    ((errors != 1)) || errors_text="1 error"
    skipped=$(count skipped "$closing")
    text="$passed passed, $skipped skipped"
    ((failed + errors == 0)) || text="$failed failed, $errors_text, $text"
    # A skip whose reason begins with "PyPy" marks one of PyPy's own limits (the
    # reasons in the tests say which, and the README lists them): when all are such, the
    # line says so and the reasons stay in the log; otherwise each is named under it.
    local own_limits=0
    if ((skipped > 0)) && ! grep '^SKIPPED ' "$log" | grep -qv '^SKIPPED [^ ]* [^ ]*: PyPy'; then
        text="$text, all for PyPy's own limits"
        own_limits=1
    fi
    text="$text ($(took "$start"))"
    if ((status == 0)); then
        summarise passed "$title" "$text" "$passed" 0 "$skipped"
    else
        summarise failed "$title" "FAILED, $text" "$passed" $((failed + errors)) "$skipped"
        grep -E '^(FAILED|ERROR) ' "$log" | summary_details
    fi
    ((own_limits)) || summarise_skips "$log"
    return "$status"
}
