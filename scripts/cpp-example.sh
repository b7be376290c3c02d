#!/usr/bin/env bash
# Installs the C++ package from build/ into a scratch prefix, checks that it is the
# consumer's API alone and changes nothing in the consumer's own code (the installed
# headers are those of include/quillet, and the exported targets carry no definition,
# option or forced include), then builds examples/cpp against it through
# find_package(quillet) and runs the example against the test peer. The package comes
# from build/ as build-cpp.sh leaves it, built first (after build-cpp.sh, as in the test
# run, that finds nothing to do), so that this works alone too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-cpp.sh
prefix=build/example-install
rm -rf "$prefix" build/example
cmake --install build --prefix "$prefix" >/dev/null

installed=$(cd "$prefix/include" && find . -type f | sort)
public=$(cd include && find . -type f | sort)
if [ "$installed" != "$public" ]; then
    echo "the package installs other headers than include/quillet:"
    diff <(echo "$public") <(echo "$installed") || true
    exit 1
fi
if grep -nE 'INTERFACE_(COMPILE_DEFINITIONS|COMPILE_OPTIONS|PRECOMPILE_HEADERS|SOURCES)' \
        "$prefix"/lib*/cmake/quillet/quilletTargets.cmake; then
    echo "the exported targets carry more than C++23, the include directory and Threads (above)"
    exit 1
fi

cmake -S examples/cpp -B build/example -G Ninja -DCMAKE_PREFIX_PATH="$PWD/$prefix" >/dev/null
cmake --build build/example >/dev/null
python3 scripts/run_cpp_example.py build/example/shell_example
