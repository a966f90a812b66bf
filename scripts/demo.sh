#!/usr/bin/env bash
# Installs the packages the build needs, builds the libraries, the plug-in module, the tools and
# the Python module ptex (no tests or benchmarks: `cmake --install build-demo` then installs
# them), and renders the built-in scene to out/default.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# A build directory of its own, so that its options do not reach the test build.
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=OFF -DVEZ_BUILD_FUZZ=OFF
cmake --build build-demo -j "$jobs"
mkdir -p out
build-demo/tools/lorvo-render --output out/default.png
echo "rendered: $(pwd)/out/default.png"
if ls build-demo/python/ptex*.so > /dev/null 2>&1; then
  echo "python module: PYTHONPATH=build-demo/python /usr/bin/python3 -c \"import ptex\""
fi
