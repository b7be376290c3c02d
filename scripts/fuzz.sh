#!/usr/bin/env bash
# Builds the libFuzzer targets of the byte and text rules with clang and runs each for
# SECONDS (default 60), starting from the committed corpus in tests/fuzz/corpus/<target>.
# What the fuzzer learns stays in build-fuzz/corpus-<target>; a crash or leak is written
# to build-fuzz/artifacts/. A real finding, once fixed, is copied into the committed
# corpus under a name that says what it exercises, and the normal test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! command -v clang++-16 >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang-16 libclang-rt-16-dev >/dev/null
fi
CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQUILLET_BUILD_FUZZERS=ON -DQUILLET_BUILD_TESTS=OFF \
  -DQUILLET_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target frame_reader_fuzz utf8_fuzz forward_node_fuzz reply_text_fuzz
for target in frame_reader utf8 forward_node reply_text; do
  echo "== $target"
  mkdir -p "build-fuzz/corpus-$target" build-fuzz/artifacts
  "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="build-fuzz/artifacts/$target-" \
    "build-fuzz/corpus-$target" "tests/fuzz/corpus/$target" 2>&1 | tail -n 2
done
