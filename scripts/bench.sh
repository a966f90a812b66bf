#!/usr/bin/env bash
# Builds the benchmarks (release build) and runs them all.
# Usage: scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=Eval]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=ON
cmake --build build-bench -j "$(nproc)"
mkdir -p out/bench
status=0
for b in $(find build-bench/bench -type f -perm -u+x -name '*_bench' | sort); do
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_out="out/bench/$name.json" --benchmark_out_format=json "$@" || status=1
done
echo "results: $(pwd)/out/bench/"
exit $status
