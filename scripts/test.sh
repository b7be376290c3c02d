#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suite with ctest, then the
# Python suite on CPython and on PyPy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-cpp.sh
ctest --test-dir build --output-on-failure -j 2 --timeout 120
bash scripts/python-tests.sh
