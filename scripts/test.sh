#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suite with ctest, the C++
# example built against the installed package, then the Python suite on CPython and PyPy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-cpp.sh
ctest --test-dir build --output-on-failure -j 2 --timeout 120
bash scripts/cpp-example.sh
bash scripts/python-tests.sh
