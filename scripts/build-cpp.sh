#!/usr/bin/env bash
# Configures and builds the library and its C++ tests in build/ (the preset "default"), a
# warning failing the build as any error does (the test command is CI; a user's own build
# without the preset warns only).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/lib/report.sh
source scripts/lib/configure.sh
step "building the library and the C++ tests" cpp-build
configure default
quietly_building cmake --build --preset default
