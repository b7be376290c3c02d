#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suite with ctest (the fault
# sweeps and resource cycles among it), the C++ example built against the installed
# package, the Python suite on CPython and on PyPy, the C++ suite under TSan, both suites
# under AddressSanitizer and UBSan, and each fuzz target for 20 s. Every suite runs even
# when an earlier one fails, so one run shows everything; the run ends with one summary
# line per suite, with its figures under it, and a verdict, and exits non-zero when
# anything failed. A new step adds its line with `summarise` (scripts/lib/report.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
source scripts/lib/ctest.sh
source scripts/lib/configure.sh
begin_summary

# clang and its runtimes serve the fuzz targets.
if ! bash scripts/install-deps.sh clang-16 libclang-rt-16-dev; then
    summarise failed "dependencies" "FAILED to install (see above)"
    finish_summary
    exit 1
fi

if bash scripts/build-cpp.sh; then
    run_ctest "C++ suite" "$(preset_folder default)" cpp-suite
else
    summarise failed "C++ suite" "not run: the build failed (see above)"
fi

start=$SECONDS
step "building and running the C++ example" cpp-example
if quietly bash scripts/cpp-example.sh; then
    summarise passed "C++ example" "built and ran against the installed package; its compiler checks held ($(took "$start"))" 1
else
    summarise failed "C++ example" "FAILED (see above)" 0 1
fi

bash scripts/python-tests.sh || summary_failed=1
bash scripts/sanitizers.sh || summary_failed=1
bash scripts/fuzz.sh 20 || summary_failed=1
finish_summary
