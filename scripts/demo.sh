#!/usr/bin/env bash
# The main job: runs examples/demo.py against ADDR, or against the project's fake server
# when no ADDR is given, after installing what is missing and installing the module into
# .venv-cpython when its sources changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh
source scripts/lib/module.sh

[ "${1:-}" = "--" ] && shift
# Options and extra arguments are the demo's to answer (usage, or a usage error), and
# it answers them without the module, so nothing is installed first. Its usage names
# this script as it was typed.
export QUILLET_DEMO_PROG="bash $0"
if (($# > 1)) || [[ "${1:-}" == -* ]]; then
    exec python3 examples/demo.py "$@"
fi

bash scripts/install-deps.sh
venv=.venv-cpython
ensure_venv python3 "$venv"
module_is_current "$venv" || install_module "$venv" cpython CPython
exec "$venv/bin/python" examples/demo.py "$@"
