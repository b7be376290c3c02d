#!/usr/bin/env bash
# Builds the library, the C++ tests and the Python module with AddressSanitizer and UBSan
# in build-asan/ (one build: the library is compiled once for both), runs the C++ suite
# there with LeakSanitizer on, then the Python suite on CPython against that module, with
# g++'s ASan runtime preloaded into the interpreter and Python's own allocator off so that
# ASan sees every object. Leak detection stays off in the interpreter, which keeps memory
# at exit on purpose. Any finding stops the program that made it. Before these, the
# library and the C++ suite once more under ThreadSanitizer, in build-tsan/. Each suite
# adds its line to the summary; exits non-zero when any fails.
set -u
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
source scripts/lib/ctest.sh
source scripts/lib/configure.sh
source scripts/lib/module.sh
source scripts/lib/pytest.sh
begin_summary

if ! bash scripts/install-deps.sh; then
    summarise failed "Sanitized suites" "not run: the packages they need did not install (see above)"
    finish_summary
    exit 1
fi

# The flags of both builds are in their presets (CMakePresets.json). A report ends the
# program that made it, so the test fails.
tsan_title="C++ suite under TSan"
tsan=$(preset_folder tsan)
if step "building with TSan in $tsan/" tsan-build && configure tsan &&
   quietly_building cmake --build --preset tsan; then
    TSAN_OPTIONS=halt_on_error=1 run_ctest "$tsan_title" "$tsan" cpp-tsan || summary_failed=1
else
    summarise failed "$tsan_title" "not run: the TSan build failed (see above)"
fi

cpp_title="C++ suite under ASan+UBSan"
py_title="Python suite on CPython under ASan+UBSan"
venv=.venv-cpython
asan=$(preset_folder asan)
if ! ensure_venv python3 "$venv" pytest ||
   ! { step "building with ASan+UBSan in $asan/" asan-build &&
       configure asan --python "$PWD/$venv/bin/python" &&
       quietly_building cmake --build --preset asan; }; then
    summarise failed "$cpp_title" "not run: the set-up or the sanitized build failed (see above)"
    summarise failed "$py_title" "not run: the set-up or the sanitized build failed (see above)"
    finish_summary
    exit 1
fi

UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$cpp_title" "$asan" cpp-asan || summary_failed=1

# QUILLET_SANITIZED tells the tests that measure memory that ASan's own bookkeeping is in it.
# The interpreter links no C++ runtime, and ASan, loaded first, finds no __cxa_throw to
# intercept: without libstdc++ preloaded beside it, the module's first C++ exception (an
# internal fault on its way to the interpreter) would abort in an ASan check. The CMake and
# scripts suite tests the build, not the module: python-tests.sh runs it once.
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1 PYTHONPATH="$PWD/$asan/python" QUILLET_SANITIZED=1 \
    run_pytest "$py_title" "$venv/bin/python" "$SECONDS" python-asan "${MODULE_TESTS[@]}" || summary_failed=1
finish_summary
