#!/usr/bin/env bash
# Builds everything and renders the built-in scene to out/default.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=OFF
cmake --build build -j "$jobs"
if [ -x build/tools/lorvo-render ]; then
  mkdir -p out
  build/tools/lorvo-render --output out/default.png
  echo "rendered: $(pwd)/out/default.png"
else
  echo "built:"; find build -maxdepth 2 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) -newer CMakeLists.txt | grep -v CMakeFiles | sort
fi
