#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine: Debian packages
# with apt-get when missing, build tools with pip when missing. Debian packages named as
# arguments are installed in the same way.
set -euo pipefail

packages=(g++ libasio-dev libgtest-dev pypy3 pypy3-dev pypy3-venv python3-venv "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip --version >/dev/null 2>&1 || { echo "python3 with pip is required" >&2; exit 1; }
for tool in cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || python3 -m pip install -q "$tool"
done
