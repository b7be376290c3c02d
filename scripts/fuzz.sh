#!/usr/bin/env bash
# Builds the libFuzzer targets (the preset fuzz) in build-fuzz/ and runs each for SECONDS
# (default 60), starting from the committed corpus in tests/fuzz/corpus/<target>; the
# test run gives 20 s each, a longer run by hand finds more (bash scripts/fuzz.sh 600).
# What the fuzzer learns stays in build-fuzz/corpus-<target>; a crash or leak is written
# to build-fuzz/artifacts-<target>/. A real finding, once fixed, is copied into the
# committed corpus under a name that says what it exercises, and the normal test run
# replays it. Adds one summary line with the executions of every target.
set -u
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
source scripts/lib/configure.sh
begin_summary
seconds=${1:-60}
title="Fuzzing, $seconds s per target"
targets=(packet_reader utf8 forward_node reply_text handshake reply_reading client_socket)
start=$SECONDS

if ! bash scripts/install-deps.sh clang-16 libclang-rt-16-dev; then
    summarise failed "$title" "not run: the packages it needs, clang-16 among them, did not install (see above)"
    finish_summary
    exit 1
fi
folder=$(preset_folder fuzz)
step "building the fuzz targets with clang++-16" fuzz-build
if ! configure fuzz || ! quietly_building cmake --build --preset fuzz --target "${targets[@]/%/_fuzz}"; then
    summarise failed "$title" "not run: the fuzz build failed (see above)"
    finish_summary
    exit 1
fi

# fuzz_progress: the executions so far of the target being fuzzed, from libFuzzer's
# status lines ("#4096 pulse ...") on standard input.
fuzz_progress() {
    sed -nE "s/^#([0-9]+).*/$fuzzing: \1 executions/p" | tail -n 1
}

# A target whose harness fails (no socket, no thread) exits with this and names the
# failing call and its errno; that is no finding and leaves no input behind.
HARNESS_FAILURE=75
figures=() failing=() broken=()
step "fuzzing ${#targets[@]} targets for $seconds s each (logs: $folder/TARGET.log)"
for i in "${!targets[@]}"; do
    target=${targets[i]} fuzzing="${targets[i]} ($((i + 1)) of ${#targets[@]})"
    mkdir -p "$folder/corpus-$target" "$folder/artifacts-$target"
    step_log="$folder/$target.log"
    : >"$step_log"
    # A crashing input lands in the build folder's artifacts-TARGET/, not in the work tree.
    watched fuzz_progress "$folder/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$folder/artifacts-$target/" \
        "$folder/corpus-$target" "tests/fuzz/corpus/$target"
    status=$?
    if ((status == 0)); then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$step_log" | tail -n 1)
        figures+=("$target ${runs:-?}")
    elif ((status == HARNESS_FAILURE)); then
        broken+=("$target: $(grep -m 1 'harness failure' "$step_log") (log: $step_log)")
    else
        failing+=("$target: FAILED, input in $folder/artifacts-$target/ (log: $step_log)")
    fi
done
if ((${#failing[@]} + ${#broken[@]} == 0)); then
    summarise passed "$title" "${#targets[@]} targets, no finding ($(took "$start"))" "${#targets[@]}"
else
    text="${#failing[@]} of ${#targets[@]} targets found a fault"
    ((${#broken[@]} == 0)) || text="$text, the harness of ${#broken[@]} failed"
    summarise failed "$title" "$text ($(took "$start"))" \
        $((${#targets[@]} - ${#failing[@]} - ${#broken[@]})) $((${#failing[@]} + ${#broken[@]}))
    printf '%s\n' "${failing[@]}" "${broken[@]}" | summary_details
fi
# One line for all of them: "executions: TARGET N, ...".
if ((${#figures[@]})); then
    executions=$(printf ', %s' "${figures[@]}")
    summary_detail "executions: ${executions:2}"
fi
finish_summary
