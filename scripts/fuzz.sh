#!/usr/bin/env bash
# Builds the libFuzzer targets of the byte and text rules with clang and runs each for
# SECONDS (default 60), starting from the committed corpus in tests/fuzz/corpus/<target>.
# What the fuzzer learns stays in build-fuzz/corpus-<target>; a crash or leak is written
# to build-fuzz/artifacts-<target>/. A real finding, once fixed, is copied into the committed
# corpus under a name that says what it exercises, and the normal test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
seconds=${1:-60}
if ! command -v clang++-16 >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  step "updating Debian's package lists"
  quietly apt-get update -q
  step "installing Debian packages: clang-16 libclang-rt-16-dev"
  quietly apt-get install -y -q clang-16 libclang-rt-16-dev
fi
step "configuring the fuzz build in build-fuzz/ with clang++-16"
CXX=clang++-16 quietly cmake -S . -B build-fuzz -G Ninja -DQUILLET_BUILD_FUZZERS=ON -DQUILLET_BUILD_TESTS=OFF \
  -DQUILLET_BUILD_BENCHMARKS=OFF
step "building the fuzz targets"
cmake --build build-fuzz --target frame_reader_fuzz utf8_fuzz forward_node_fuzz reply_text_fuzz
for target in frame_reader utf8 forward_node reply_text; do
  step "fuzzing $target for $seconds s"
  mkdir -p "build-fuzz/corpus-$target" "build-fuzz/artifacts-$target"
  # A crashing input lands in build-fuzz/artifacts-TARGET/, not in the work tree.
  "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="build-fuzz/artifacts-$target/" \
    "build-fuzz/corpus-$target" "tests/fuzz/corpus/$target" 2>&1 | tail -n 2
done
