#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, with apt-get and
# only when something is missing: when everything is there it only asks dpkg, with no
# network traffic. Debian packages named as arguments are installed in the same way.
# Every entry script runs this first, so that each works alone. Installing needs root:
# another user goes through sudo, and without sudo the script stops with the packages
# and the command that installs them, before apt-get fails on its lock.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh

packages=(g++ gdb libgtest-dev pypy3 pypy3-dev pypy3-venv python3-venv "$@")
# CMake, Ninja and CPython's headers may come from elsewhere (pip, pyenv); Debian's
# are taken only when none is found.
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
command -v ninja >/dev/null 2>&1 || packages+=(ninja-build)
python3 -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h")))' 2>/dev/null ||
    packages+=(python3-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Missing Debian packages: ${missing[*]}. Installing them needs root, and there is no sudo; as root, run:"
        echo "  apt-get update && apt-get install -y ${missing[*]}"
        exit 1
    fi
    as_root=(sudo "${as_root[@]}")
fi
step "installing Debian packages: ${missing[*]}" debian-packages
quietly "${as_root[@]}" apt-get update -q
quietly "${as_root[@]}" apt-get install -y -q "${missing[@]}"
