#!/usr/bin/env bash
# Builds what the benchmark needs and runs it (see benchmarks/README.md): the native
# programs in Release in build-bench/ (the preset bench), quillet_py installed into
# .venv-cpython and .venv-pypy (made when missing, as for the Python tests), then
# benchmarks/run_bench.py, which prints one table.
# Usage: bash scripts/bench.sh [--quick] [run_bench.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux-perf strace
source scripts/lib/report.sh
source scripts/lib/module.sh
source scripts/lib/configure.sh

folder=$(preset_folder bench)
step "building the benchmark programs in $folder/" bench-build
configure bench
quietly_building cmake --build --preset bench
for venv in "cpython CPython python3 .venv-cpython" "pypy PyPy pypy3 .venv-pypy"; do
    read -r name label interpreter path <<<"$venv"
    ensure_venv "$interpreter" "$path"
    module_is_current "$path" || install_module "$path" "$name" "$label"
done

ulimit -n "$(ulimit -Hn)" 2>/dev/null || true  # idle clients and PyPy's late closes hold many sockets
python3 benchmarks/run_bench.py "$folder" "$@"
