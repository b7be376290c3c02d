#!/usr/bin/env bash
# Installs the C++ package from build/ into a scratch prefix, builds examples/cpp against
# it through find_package(quillet), and runs the example against the test peer.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=build/example-install
rm -rf "$prefix" build/example
cmake --install build --prefix "$prefix" >/dev/null
cmake -S examples/cpp -B build/example -G Ninja -DCMAKE_PREFIX_PATH="$PWD/$prefix" >/dev/null
cmake --build build/example >/dev/null
python3 scripts/run_cpp_example.py build/example/shell_example
