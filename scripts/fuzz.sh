#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS
# (default 60), starting from the committed corpus in tests/fuzz/corpus/<target>; the
# test run gives 20 s each, a longer run by hand finds more (bash scripts/fuzz.sh 600).
# What the fuzzer learns stays in build-fuzz/corpus-<target>; a crash or leak is written
# to build-fuzz/artifacts-<target>/. A real finding, once fixed, is copied into the
# committed corpus under a name that says what it exercises, and the normal test run
# replays it. Adds one summary line with the executions of every target.
set -u
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
begin_summary
seconds=${1:-60}
title="Fuzzing, $seconds s per target"
targets=(packet_reader utf8 forward_node reply_text handshake reply_reading client_socket)
start=$SECONDS

if ! command -v clang++-16 >/dev/null 2>&1 && ! bash scripts/install-deps.sh clang-16 libclang-rt-16-dev; then
    summarise failed "$title" "not run: clang-16 did not install (see above)"
    finish_summary
    exit 1
fi
step "configuring the fuzz build in build-fuzz/ with clang++-16"
if ! CXX=clang++-16 quietly cmake -S . -B build-fuzz -G Ninja -DQUILLET_BUILD_FUZZERS=ON -DQUILLET_BUILD_TESTS=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQUILLET_BUILD_BENCHMARKS=OFF -DQUILLET_INSTALL=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" ||
   ! { step "building the fuzz targets" && cmake --build build-fuzz --target "${targets[@]/%/_fuzz}"; }; then
    summarise failed "$title" "not run: the fuzz build failed (see above)"
    finish_summary
    exit 1
fi

# A target whose harness fails (no socket, no thread) exits with this and names the
# failing call and its errno; that is no finding and leaves no input behind.
HARNESS_FAILURE=75
figures=() failing=() broken=()
for target in "${targets[@]}"; do
    step "fuzzing $target for $seconds s"
    mkdir -p "build-fuzz/corpus-$target" "build-fuzz/artifacts-$target"
    log="build-fuzz/$target.log"
    # A crashing input lands in build-fuzz/artifacts-TARGET/, not in the work tree.
    "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts-$target/" \
        "build-fuzz/corpus-$target" "tests/fuzz/corpus/$target" >"$log" 2>&1
    status=$?
    if ((status == 0)); then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        figures+=("$target: ${runs:-?} executions")
    elif ((status == HARNESS_FAILURE)); then
        tail -n 30 "$log"
        broken+=("$target: $(grep -m 1 'harness failure' "$log") (log: $log)")
    else
        tail -n 30 "$log"
        failing+=("$target: FAILED, input in build-fuzz/artifacts-$target/ (log: $log)")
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
((${#figures[@]} == 0)) || printf '%s\n' "${figures[@]}" | summary_details
finish_summary
