# What a script tells its reader, sourced by the scripts: one line as each step starts,
# while a long one runs a line every so often with how far it is, and a closing summary
# with one line per finished step, its figures under it, and a verdict. What the tools
# print goes to the step's log file, named on its line; a command that fails shows the
# end of it.
#
# The summary is a file of records (status, counts, label, text). The first script of a
# run that calls begin_summary creates it and prints it at the end; a script started
# from that one finds it through QUILLET_SUMMARY and adds its records there, so one run
# ends with one summary.
# A new step needs nothing but a `step` with a log name before it and a `summarise` call
# after it.

# The logs of the steps, one file each, rewritten by the next run of the step. The
# folder is one of the ignored build folders, so nothing in it is ever tracked.
LOG_DIR=build-logs
# Seconds between two progress lines where they cannot be rewritten in place (a log
# file, CI): often enough to show that a step lives, rare enough to keep one screen.
PROGRESS_EVERY=60
# The end of a failed command's log that is shown.
FAILURE_LINES=40

step_log="" step_start=$SECONDS progress_shown=$SECONDS progress_open=0

# step TEXT [LOG]: says what starts now, so a long stretch is never a silent one. With
# LOG, the step's commands write into build-logs/LOG.log, which the line names; without
# it, into a file that is removed once they succeed. A step that runs again within one
# run (build-cpp.sh for the C++ example, after the suite's build) adds to its log.
step() {
    local text=$1 begun=${QUILLET_SUMMARY:+$QUILLET_SUMMARY.logs}
    step_log="" step_start=$SECONDS progress_shown=$SECONDS
    if [ -n "${2:-}" ]; then
        mkdir -p "$LOG_DIR"
        step_log=$LOG_DIR/$2.log
        if [ -n "$begun" ] && grep -qxF "$step_log" "$begun" 2>/dev/null; then
            printf '\n==> again: %s\n' "$text" >>"$step_log"
        else
            : >"$step_log"
            [ -z "$begun" ] || echo "$step_log" >>"$begun"
        fi
        text="$text (log: $step_log)"
    fi
    printf '==> %s\n' "$text"
}

# open_log: the log a command of the current step writes into (a temporary one when the
# step names none), its path on standard output.
open_log() {
    if [ -n "$step_log" ]; then
        printf '%s' "$step_log"
    else
        mktemp
    fi
}

# close_log LOG STATUS: after a command, shows the end of LOG when it failed, and removes
# a temporary LOG.
close_log() {
    local log=$1 status=$2
    if ((status != 0)); then
        tail -n "$FAILURE_LINES" "$log"
        if [ "$log" = "$step_log" ]; then
            echo "(the end of $log above; the whole log is there)"
        fi
    fi
    [ "$log" = "$step_log" ] || rm -f "$log"
}

# quietly COMMAND...: runs COMMAND with its output in the step's log; shows the end of it
# only on failure.
quietly() {
    local log status=0
    log=$(open_log)
    "$@" >>"$log" 2>&1 || status=$?
    close_log "$log" "$status"
    return "$status"
}

# progress TEXT: how far the current step is, after the time since it started. On a
# terminal one line, rewritten in place and cut to its width; elsewhere a line every
# PROGRESS_EVERY seconds.
progress() {
    local line
    line=$(printf '    %3d s  %s' $((SECONDS - step_start)) "$1")
    if [ -t 1 ]; then
        # A line longer than the terminal would wrap, and the next one not replace it.
        printf '\r\033[K%s' "${line:0:$(($(tput cols 2>/dev/null || echo 80) - 1))}"
        progress_open=1
    elif ((SECONDS - progress_shown >= PROGRESS_EVERY)); then
        printf '%s\n' "$line"
        progress_shown=$SECONDS
    fi
}

# progress_done: clears a progress line left open on a terminal.
progress_done() {
    ((progress_open)) || return 0
    printf '\r\033[K'
    progress_open=0
}

# watched PROGRESS COMMAND...: quietly, for a command that takes a while: while it runs,
# progress with what the function PROGRESS makes of the command's output so far (on its
# standard input); nothing while that is empty.
watched() {
    local reader=$1 log status=0 pid from latest
    shift
    log=$(open_log)
    from=$(($(stat -c %s "$log") + 1))
    "$@" >>"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        latest=$(tail -c "+$from" "$log" | "$reader")
        [ -z "$latest" ] || progress "$latest"
    done
    wait "$pid" || status=$?
    progress_done
    watched_output=$(tail -c "+$from" "$log")
    close_log "$log" "$status"
    return "$status"
}

# quietly_building COMMAND...: watched, for a build: how far it is (build_progress). With
# QUILLET_NO_WARNINGS set, a build that warns fails too, with its warnings shown.
quietly_building() {
    watched build_progress "$@" || return
    if [ -n "${QUILLET_NO_WARNINGS:-}" ] && grep -q 'warning:' <<<"$watched_output"; then
        echo "the build warned, which the tests do not allow:"
        grep -A 3 'warning:' <<<"$watched_output"
        return 1
    fi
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
    trap 'rm -f "$QUILLET_SUMMARY" "$QUILLET_SUMMARY".*' EXIT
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
# (20 by default), then a line that counts the rest, which the step's log has.
summary_details() {
    local line max=${1:-20} count=0
    while IFS= read -r line; do
        count=$((count + 1))
        ((count > max)) || summary_detail "$line"
    done
    ((count <= max)) || summary_detail "... and $((count - max)) more (in the log)"
}

# finish_summary: the owner prints the summary and the verdict; returns non-zero when a
# step of this script failed, or, for the owner, any step of the run. A line longer than
# 80 columns goes on, indented further, on the next.
finish_summary() {
    if ((summary_owner)); then
        echo
        echo "== summary"
        # A failure that no step summarised (a script that stopped early) still fails.
        awk -F '\t' -v unsummarised="$summary_failed" '
            function wrapped(text, first, rest,    line, n, words, i) {
                n = split(text, words, " ")
                line = first words[1]
                for (i = 2; i <= n; i++) {
                    if (length(line) + 1 + length(words[i]) > 80) { print line; line = rest words[i] }
                    else line = line " " words[i]
                }
                print line
            }
            $1 == "detail" { wrapped($6, "    ", "        "); next }
            { wrapped($5 ": " $6, "", "    "); passed += $2; failed += $3; skipped += $4 }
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
