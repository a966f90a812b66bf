#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (OpenImageIO and Assimp for
# the UV conversions and the mesh formats beyond OBJ; libclang-rt-14-dev for
# libFuzzer's FuzzedDataProvider.h, which the writer fuzzer's replay test compiles; pybind11,
# Python's headers, NumPy and pytest for the Python module and its tests).
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail
pkgs=(cmake g++ make ninja-build pkg-config git binutils
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libdeflate-dev libpng-dev libembree-dev libcli11-dev libclang-rt-14-dev
      libopenimageio-dev libassimp-dev
      pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest
      "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
