#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, with apt-get and
# only when something is missing: when everything is there it only asks dpkg, with no
# network traffic. Debian packages named as arguments are installed in the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/report.sh

packages=(g++ libgtest-dev pypy3 pypy3-dev pypy3-venv python3-venv "$@")
# CMake, Ninja and CPython's headers may come from elsewhere (pip, pyenv); Debian's
# are taken only when none is found.
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
command -v ninja >/dev/null 2>&1 || packages+=(ninja-build)
python3 -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h")))' || packages+=(python3-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

export DEBIAN_FRONTEND=noninteractive
step "installing Debian packages: ${missing[*]}" debian-packages
quietly apt-get update -q
quietly apt-get install -y -q "${missing[@]}"
