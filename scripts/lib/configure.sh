# A build folder follows its inputs, sourced by the scripts that configure one (after
# report.sh). CMake keeps the compiler of a folder's first configure in its cache and
# takes no other later, CXX or not, so a folder that a refused compiler once configured
# would refuse every build after it; and a venv made anew may hold another interpreter
# under the same path. Such a folder is configured afresh (cmake --fresh); any other
# configure keeps its cache, and so an edit still rebuilds only what it touched.

# cached DIR NAME: the value of NAME in DIR's CMake cache.
cached() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# compiler_now: the C++ compiler a first configure would take now, its symbolic links
# resolved: CXX (its first word; the rest are flags), else c++, CMake's first choice.
compiler_now() {
    local compiler
    read -r compiler _ <<<"${CXX:-c++}"
    compiler=$(command -v "$compiler") && realpath "$compiler"
}

# needs_fresh DIR [PYTHON]: DIR was configured for another compiler than the one a
# configure would take now, or for another Python than PYTHON (an absolute path), or
# before the venv of PYTHON was made; says so on a line of its own. False for a folder
# never configured.
needs_fresh() {
    local dir=$1 python=${2:-} was now venv why=""
    [ -f "$dir/CMakeCache.txt" ] || return 1
    was=$(cached "$dir" CMAKE_CXX_COMPILER)
    now=$(compiler_now) || now="${CXX:-c++} (not found)"
    if [ -n "$was" ] && [ "$(realpath -m "$was")" != "$now" ]; then
        why="configured for $was, now for ${CXX:-c++}"
    elif [ -n "$python" ]; then
        was=$(cached "$dir" Python_EXECUTABLE)
        venv=$(dirname "$(dirname "$python")")
        if [ -n "$was" ] && [ "$was" != "$python" ]; then
            why="configured for $was, now for $python"
        elif [ -f "$venv/pyvenv.cfg" ] && [ "$venv/pyvenv.cfg" -nt "$dir/CMakeCache.txt" ]; then
            why="configured before $venv was made anew"
        fi
    fi
    [ -n "$why" ] || return 1
    echo "    $dir/: $why; configuring it afresh"
}

# configure DIR [--python PYTHON] CMAKE_ARGUMENTS...: configures DIR from this tree,
# quietly, and afresh when needs_fresh says so. PYTHON, an absolute path, is passed as
# Python_EXECUTABLE.
configure() {
    local dir=$1 python="" fresh=()
    shift
    if [ "${1:-}" = --python ]; then
        python=$2
        shift 2
        set -- "-DPython_EXECUTABLE=$python" "$@"
    fi
    needs_fresh "$dir" "$python" && fresh=(--fresh)
    quietly cmake "${fresh[@]}" -S . -B "$dir" -G Ninja "$@"
}
