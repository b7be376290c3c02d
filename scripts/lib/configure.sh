# A build folder follows its inputs, sourced by the scripts that configure one (after
# report.sh). Each folder of the scripts and its flags are declared once, as a configure
# preset of CMakePresets.json, which a user's own `cmake --preset NAME` takes too. CMake
# keeps the compiler of a folder's first configure in its cache and takes no other later,
# CXX or not, so a folder that a refused compiler once configured would refuse every build
# after it; and a venv made anew may hold another interpreter under the same path. Such a
# folder is configured afresh (cmake --fresh); any other configure keeps its cache, and so
# an edit still rebuilds only what it touched.

# preset_value PRESET FIELD: what the configure preset PRESET gives as FIELD, itself or
# through the presets it inherits from, in CMake's order: for binaryDir the folder,
# relative to this tree, else the cache variable FIELD; empty when none gives it.
preset_value() {
    python3 - "$@" <<'EOF'
import json, sys
name, field = sys.argv[1:]
with open("CMakePresets.json") as f:
    presets = {preset["name"]: preset for preset in json.load(f)["configurePresets"]}
if name not in presets:
    sys.exit("CMakePresets.json has no configure preset %s" % name)

def value(preset):
    own = preset.get(field) if field == "binaryDir" else preset.get("cacheVariables", {}).get(field)
    if own is not None:
        return own["value"] if isinstance(own, dict) else own
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        found = value(presets[parent])
        if found is not None:
            return found
    return None

print((value(presets[name]) or "").replace("${sourceDir}/", "").replace("${presetName}", name))
EOF
}

# preset_folder PRESET: the build folder of the configure preset PRESET.
preset_folder() {
    preset_value "$1" binaryDir
}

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

# configure PRESET [--python PYTHON] [CMAKE_ARGUMENTS...]: configures the build folder of
# the preset PRESET from this tree, quietly, and afresh when needs_fresh says so, for the
# compiler that the preset names or else CXX. PYTHON, an absolute path, is passed as
# Python_EXECUTABLE.
configure() {
    local preset=$1 dir compiler python="" fresh=()
    shift
    dir=$(preset_folder "$preset") && compiler=$(preset_value "$preset" CMAKE_CXX_COMPILER) || return 1
    if [ "${1:-}" = --python ]; then
        python=$2
        shift 2
        set -- "-DPython_EXECUTABLE=$python" "$@"
    fi
    CXX=${compiler:-${CXX:-}} needs_fresh "$dir" "$python" && fresh=(--fresh)
    quietly cmake "${fresh[@]}" --preset "$preset" "$@"
}
