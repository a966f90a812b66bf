#!/usr/bin/env bash
# Builds the benchmarks (release build) and runs them all.
# Usage: scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=Eval]
#
#        scripts/bench.sh --against DIR [--rounds N] [extra Google Benchmark flags]
# also builds the benchmarks of DIR (a worktree of an earlier commit, with its own sources) in
# build-bench-against/, runs every benchmark program that both builds have, alternating the two
# builds N times (default 3), and prints one table of the benchmarks both have: the median time
# of each (per evaluation where the benchmark reports per_eval, else per iteration, in ns), new
# and old, and old/new. DIR's own scripts/deps.sh runs first when it has one. Benchmarks that DIR
# lacks can be copied into it beforehand (ptex_small_faces_bench needs only the library).
set -euo pipefail
cd "$(dirname "$0")/.."

against=""
rounds=3
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --against) against="${2:?--against needs a directory}"; shift 2 ;;
    --rounds) rounds="${2:?--rounds needs a number}"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/deps.sh
configure() {  # source dir, build dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=ON
  cmake --build "$2" -j "${VEZ_JOBS:-$(nproc)}"
}
configure . build-bench
benchmarks() { find "$1/bench" -type f -perm -u+x -name '*_bench' -printf '%P\n' | sort; }

if [ -z "$against" ]; then
  mkdir -p out/bench
  status=0
  for b in $(benchmarks build-bench); do
    name=$(basename "$b")
    echo "== $name"
    "build-bench/bench/$b" --benchmark_out="out/bench/$name.json" --benchmark_out_format=json \
      ${args[@]+"${args[@]}"} || status=1
  done
  echo "results: $(pwd)/out/bench/"
  exit $status
fi

[ -d "$against" ] || { echo "bench.sh: --against: no directory $against" >&2; exit 1; }
against=$(cd "$against" && pwd)
# An earlier tree may need packages this one no longer does.
[ -f "$against/scripts/deps.sh" ] && bash "$against/scripts/deps.sh"
configure "$against" build-bench-against
out=out/bench-against
rm -rf "$out"
mkdir -p "$out"
status=0
for b in $(comm -12 <(benchmarks build-bench) <(benchmarks build-bench-against)); do
  name=$(basename "$b")
  # Programs with nothing that matches the filter are skipped.
  "build-bench/bench/$b" --benchmark_list_tests ${args[@]+"${args[@]}"} 2> /dev/null |
    grep -q . || continue
  for r in $(seq 1 "$rounds"); do
    for side in new old; do
      dir=build-bench
      [ "$side" = old ] && dir=build-bench-against
      echo "== $name ($side, round $r)" >&2
      "$dir/bench/$b" --benchmark_out="$out/$name.$side.$r.json" --benchmark_out_format=json \
        ${args[@]+"${args[@]}"} > /dev/null || status=1
    done
  done
done

python3 - "$out" <<'EOF'
import glob, json, os, statistics, sys

out = sys.argv[1]
times = {}  # (side, benchmark) -> [ns]
order = []
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    side = path.rsplit(".", 3)[1]
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b["name"]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        ns = b["per_eval"] * 1e9 if "per_eval" in b else b["real_time"] * scale
        times.setdefault((side, name), []).append(ns)
        if name not in order:
            order.append(name)
rows = [n for n in order if ("new", n) in times and ("old", n) in times]
width = max([len(n) for n in rows] + [9])
print(f"{'benchmark':<{width}} {'new ns':>12} {'old ns':>12} {'old/new':>8}")
for n in rows:
    new = statistics.median(times[("new", n)])
    old = statistics.median(times[("old", n)])
    print(f"{n:<{width}} {new:12.1f} {old:12.1f} {old / new:8.2f}")
EOF
echo "results: $(pwd)/$out/"
exit $status
