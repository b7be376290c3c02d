# What a script tells its reader, sourced by the scripts: one line as each step starts,
# and a closing summary with one line per finished step and a verdict.
#
# The summary is a file of records (status, counts, label, text). The first script of a
# run that calls begin_summary creates it and prints it at the end; a script started
# from that one finds it through QUILLET_SUMMARY and adds its records there, so one run
# ends with one summary.
# A new step needs nothing but a `summarise` call after it.

# step TEXT: says what starts now, so a long stretch is never a silent one.
step() {
    printf '==> %s\n' "$*"
}

# quietly COMMAND...: runs COMMAND with its output held back; shows it only on failure.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    ((status == 0)) || cat "$log"
    rm -f "$log"
    return "$status"
}

# took START: the time since START (a value of $SECONDS), for a summary line.
took() {
    local spent=$((SECONDS - $1))
    if ((spent < 60)); then
        printf '%d s' "$spent"
    else
        printf '%d min %d s' $((spent / 60)) $((spent % 60))
    fi
}

summary_owner=0
summary_failed=0

# begin_summary: joins the run's summary, or begins it when this script is the first.
begin_summary() {
    [ -n "${QUILLET_SUMMARY:-}" ] && return 0
    QUILLET_SUMMARY=$(mktemp)
    export QUILLET_SUMMARY
    summary_owner=1
    trap 'rm -f "$QUILLET_SUMMARY"' EXIT
}

# summarise passed|failed LABEL TEXT [PASSED FAILED SKIPPED]: one summary line,
# "LABEL: TEXT"; the counts go into the verdict's totals.
summarise() {
    [ "$1" = passed ] || summary_failed=1
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "${4:-0}" "${5:-0}" "${6:-0}" "$2" "$3" >>"$QUILLET_SUMMARY"
}

# summary_detail TEXT: an indented line under the last summary line.
summary_detail() {
    printf 'detail\t0\t0\t0\t\t%s\n' "$1" >>"$QUILLET_SUMMARY"
}

# summary_details: each line of standard input as a detail line, at most 20 of them (the
# log above has the rest).
summary_details() {
    local line
    head -n 20 | while IFS= read -r line; do summary_detail "$line"; done
}

# finish_summary: the owner prints the summary and the verdict; returns non-zero when a
# step of this script failed, or, for the owner, any step of the run.
finish_summary() {
    if ((summary_owner)); then
        echo
        echo "== summary"
        # A failure that no step summarised (a script that stopped early) still fails.
        awk -F '\t' -v unsummarised="$summary_failed" '
            $1 == "detail" { print "    " $6; next }
            { print $5 ": " $6; passed += $2; failed += $3; skipped += $4 }
            $1 == "failed" { failing = failing (failing ? ", " : "") $5 }
            END {
                if (!failing && unsummarised) failing = "a step that left no summary line (see above)"
                if (failing) print "FAILED: " failing
                else printf "PASSED: %d passed, %d failed, %d skipped\n", passed, failed, skipped
                exit failing ? 1 : 0
            }' "$QUILLET_SUMMARY" || summary_failed=1
    fi
    return "$summary_failed"
}
