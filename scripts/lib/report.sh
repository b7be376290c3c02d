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

# quietly_building COMMAND...: quietly, for a build that takes a while: every few
# seconds, and at least every five, a line with the time so far and how far the build
# is (build_progress), so that a long build is never a silent one. With QUILLET_NO_WARNINGS
# set, a build that warns fails too, with its warnings shown.
quietly_building() {
    local log status=0 pid start=$SECONDS shown=$SECONDS said="" latest
    log=$(mktemp)
    "$@" >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        latest=$(build_progress <"$log")
        if [ -n "$latest" ] && [ "$latest" != "$said" ] && ((SECONDS - shown >= 3)); then
            printf '    %3d s  %s\n' $((SECONDS - start)) "$latest"
        elif [ -n "$latest" ] && ((SECONDS - shown >= 5)); then
            printf '    %3d s  still %s\n' $((SECONDS - start)) "$latest"
        else
            continue
        fi
        said=$latest shown=$SECONDS
    done
    wait "$pid" || status=$?
    if ((status != 0)); then
        cat "$log"
    elif [ -n "${QUILLET_NO_WARNINGS:-}" ] && grep -q 'warning:' "$log"; then
        echo "the build warned, which the tests do not allow:"
        grep -A 3 'warning:' "$log"
        status=1
    fi
    rm -f "$log"
    return "$status"
}

# build_progress: the last line of a build's log on standard input that says how far it
# is, condensed: Ninja's counter of finished steps with the file the last one made, or
# the phase around it when the build is run by pip (with -v) and scikit-build-core.
build_progress() {
    sed -nE '
        s/^ *\*\*\* Configuring CMake.*/configuring with CMake/p;t
        s#^ *(\[[0-9]+/[0-9]+\]) Building [A-Z]+ object (.*/)?CMakeFiles/[^/]+\.dir/(.*)\.o$#\1 compiled \2\3#p;t
        s#^ *(\[[0-9]+/[0-9]+\]) Linking [A-Z]+ (static library|shared module|shared library|executable) #\1 linked #p;t
        s#^ *(\[[0-9]+/[0-9]+\] .*)#\1#p;t
        s/^ *\*\*\* Installing project into wheel.*/making the wheel/p;t
        s/^Installing collected packages.*/installing the wheel/p' | tail -n 1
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

# summary_details [MAX]: each line of standard input as a detail line, at most MAX of them
# (20 by default), then a line that counts the rest, which the log above has.
summary_details() {
    local line max=${1:-20} count=0
    while IFS= read -r line; do
        count=$((count + 1))
        ((count > max)) || summary_detail "$line"
    done
    ((count <= max)) || summary_detail "... and $((count - max)) more (see above)"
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
