# The C++ suites' summary lines, sourced by the scripts that run ctest (after report.sh).

# run_ctest LABEL BUILD_DIR LOG: runs the build's tests as a step with the log LOG and adds
# their summary line, with the figures the tests reported (cases swept, cycles checked)
# and each skipped test with its reason under it. Returns ctest's status.
run_ctest() {
    local label=$1 dir=$2 start=$SECONDS status=0 figures
    figures=$(mktemp)
    step "running the $label" "$3"
    QUILLET_FIGURES=$figures watched ctest_progress \
        ctest --test-dir "$dir" --output-on-failure -j 2 --timeout 300 || status=$?
    ctest_summary "$label" "$step_log" "$status" "$start" "$dir"
    # Every figure names a check that ran in full: all of them go into the log, and
    # under the summary line those that an earlier suite of the run did not report.
    sort -o "$figures" "$figures"
    { echo; echo "Figures:"; cat "$figures"; } >>"$step_log"
    figures_against_first "$label" "$figures" | summary_details 100
    rm -f "$figures"
    return "$status"
}

# ctest_progress: how far the ctest run whose output is on standard input is.
ctest_progress() {
    sed -nE 's#^ *([0-9]+)/([0-9]+) Test +\#.*#\1 of \2 tests done#p' | tail -n 1
}

# figures_against_first LABEL FIGURES: the sorted FIGURES of the suite LABEL, condensed,
# less those that the run's first suite with figures reported too, which one line
# counts. That first suite's are kept beside the summary for the ones after it.
figures_against_first() {
    local label=$1 figures=$2 first=$QUILLET_SUMMARY.figures same noun=figures
    if [ ! -f "$first" ]; then
        { echo "$label"; cat "$figures"; } >"$first"
        condense_figures <"$figures"
        return
    fi
    comm -13 <(tail -n +2 "$first") "$figures" | condense_figures
    same=$(comm -12 <(tail -n +2 "$first") "$figures" | wc -l)
    ((same != 1)) || noun=figure
    ((same == 0)) || echo "$same more $noun, as under the $(head -n 1 "$first")"
}

# condense_figures: the figures on standard input ("HEAD: BODY"), with those of one kind
# in one line. A kind is the first two words of HEAD, less a comma that ends them (the
# rest names the case), and the shape of BODY, its numbers aside: when the bodies are
# equal, "KIND (NAME, ...): BODY"; when only their numbers differ, "KIND, SHAPE: NAME
# N/N, ..." with # for the numbers in SHAPE. A figure of a kind of its own stays as it is.
condense_figures() {
    awk '
        {
            colon = index($0, ": ")
            head = substr($0, 1, colon - 1); body = substr($0, colon + 2)
            words = split(head, w, " ")
            if (!colon || words < 3) { key = "\t" NR; kind[key] = $0 }
            else {
                shape = body; gsub(/[0-9]+/, "#", shape)
                key = w[1] " " w[2] "\t" shape; kind[key] = w[1] " " w[2]; sub(/,$/, "", kind[key]); template[key] = shape
                sub(/^[^ ]+ [^ ]+ /, "", head)
                numbers = body; gsub(/[^0-9]+/, " ", numbers); gsub(/^ | $/, "", numbers); gsub(/ /, "/", numbers)
                n = ++count[key]; name[key, n] = head; value[key, n] = numbers; text[key, n] = $0
                if (n == 1) first_body[key] = body
                else if (body != first_body[key]) differs[key] = 1
            }
            if (!(key in seen)) { seen[key] = 1; order[++kinds] = key }
        }
        END {
            for (k = 1; k <= kinds; k++) {
                key = order[k]
                if (!(key in count)) { print kind[key]; continue }
                if (count[key] == 1) { print text[key, 1]; continue }
                line = ""
                for (i = 1; i <= count[key]; i++)
                    line = line (i > 1 ? ", " : "") name[key, i] (key in differs ? " " value[key, i] : "")
                if (key in differs) print kind[key] ", " template[key] ": " line
                else print kind[key] " (" line "): " first_body[key]
            }
        }'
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
