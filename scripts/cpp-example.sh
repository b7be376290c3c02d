#!/usr/bin/env bash
# Installs the C++ package from build/ into a scratch prefix, checks that it is the
# consumer's API alone and changes nothing in the consumer's own code (the installed
# headers are those of include/quillet, and the exported targets carry no definition,
# option or forced include), then builds examples/cpp against it through
# find_package(quillet) and runs the example against the test peer. Then what the package
# does for a consumer's compiler: a consumer that drops a result is warned at each such
# call (tests/package), and one whose compiler lacks <expected> (Debian 12's clang 16 on
# g++ 12's library) stops at find_package with the message the project's own configure
# gives for that compiler. The package comes from build/ as build-cpp.sh leaves it,
# built first (after build-cpp.sh, as in the test run, that finds nothing to do), so
# that this works alone too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-16
bash scripts/build-cpp.sh
source scripts/lib/configure.sh
build=$(preset_folder default)
# What the checks make, made anew each run in one folder of the build's: the package's
# prefix, the consumers' build folders, and the project's configure with clang++-16.
checks=$build/package-check
prefix=$checks/install
rm -rf "$checks"
cmake --install "$build" --prefix "$prefix" >/dev/null

# configure_consumer SOURCE FOLDER: configures the consumer in SOURCE in FOLDER as a
# consumer's own build does, finding the package through CMAKE_PREFIX_PATH.
configure_consumer() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$PWD/$prefix"
}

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

configure_consumer examples/cpp "$checks/example" >/dev/null
cmake --build "$checks/example" >/dev/null
python3 scripts/run_cpp_example.py "$checks/example/shell_example"

# The lines that the consumer marks "dropped", and those its compiler warned at.
configure_consumer tests/package "$checks/package" >/dev/null
dropped=$(grep -n '// dropped$' tests/package/dropped_results.cpp | cut -d : -f 1)
warned=$(cmake --build "$checks/package" 2>&1 |
    sed -n 's/^.*dropped_results\.cpp:\([0-9]*\):[0-9]*: warning: ignoring return.*\[-Wunused-result\]$/\1/p')
if [ "$warned" != "$dropped" ]; then
    echo "a consumer that drops a result is not warned at each such line, and only there:"
    diff <(echo "$dropped") <(echo "$warned") || true
    exit 1
fi

# The words of the configure's error message, from the output of a failed configure.
message_of() {
    sed -n '/^CMake Error/,/^Call Stack/p' | sed '1d;$d' | tr -s ' \n' ' '
}
if project=$(CXX=clang++-16 cmake -S . -B "$checks/project-clang" -G Ninja -DQUILLET_BUILD_TESTS=OFF \
                 -DQUILLET_BUILD_BENCHMARKS=OFF 2>&1) ||
   consumer=$(CXX=clang++-16 configure_consumer examples/cpp "$checks/example-clang" 2>&1); then
    echo "clang++-16 configured, though its library has no <expected>"
    exit 1
fi
if [ "$(message_of <<<"$consumer")" != "$(message_of <<<"$project")" ] ||
   [[ "$(message_of <<<"$project")" != *"offers no std::expected (<expected>)"* ]]; then
    printf 'find_package(quillet) with clang++-16 says:\n%s\nand the project\x27s configure:\n%s\n' \
        "$consumer" "$project"
    exit 1
fi
