#!/usr/bin/env bash
# Configures and builds the library and its C++ tests in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DQUILLET_BUILD_TESTS=ON >/dev/null
cmake --build build
