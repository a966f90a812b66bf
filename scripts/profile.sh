#!/usr/bin/env bash
# Counts the instructions of the filter benchmarks' query lists with callgrind (exact counts, so
# free of the machine's noise) and splits each count by part of the filter.
# Usage: scripts/profile.sh [--against DIR] [REGEX]
#
# REGEX picks the BM_Queries lists (default: every file's "all" list). The release build with
# debug information goes to build-prof/, and with --against DIR (a worktree of an earlier commit)
# DIR's to build-prof-against/; the table then gives old, new and old/new per list and part.
# The callgrind files stay in out/profile/ for callgrind_annotate --auto=yes.
set -euo pipefail
cd "$(dirname "$0")/.."

against=""
regex='BM_Queries/.*/all$'
while [ $# -gt 0 ]; do
  case "$1" in
    --against) against="${2:?--against needs a directory}"; shift 2 ;;
    *) regex="$1"; shift ;;
  esac
done

bash scripts/deps.sh valgrind python3
configure() {  # source dir, build dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
    -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=ON
  # An earlier tree may lack the triangle filter's benchmark.
  local targets=(ptex_filter_bench)
  ninja -C "$2" -t targets all | grep -q '^ptex_trifilter_bench:' && targets+=(ptex_trifilter_bench)
  cmake --build "$2" -j "${VEZ_JOBS:-$(nproc)}" --target "${targets[@]}"
}
configure . build-prof
sides=(new)
if [ -n "$against" ]; then
  [ -d "$against" ] || { echo "profile.sh: --against: no directory $against" >&2; exit 1; }
  against=$(cd "$against" && pwd)
  [ -f "$against/scripts/deps.sh" ] && bash "$against/scripts/deps.sh"
  configure "$against" build-prof-against
  sides=(new old)
fi

out=out/profile
rm -rf "$out"
mkdir -p "$out"
for side in "${sides[@]}"; do
  dir=build-prof
  [ "$side" = old ] && dir=build-prof-against
  for prog in ptex_filter/ptex_filter_bench ptex_trifilter/ptex_trifilter_bench; do
    bin="$dir/bench/$prog"
    [ -x "$bin" ] || continue
    for list in $("$bin" --benchmark_list_tests --benchmark_filter="$regex" 2> /dev/null); do
      # One pass over the list, counted inside the benchmark's loop only.
      valgrind --tool=callgrind --callgrind-out-file="$out/${list//\//_}.$side.out" \
        --toggle-collect='*bench::*runQueryList*' "$bin" --benchmark_filter="^${list}\$" \
        --benchmark_min_time=0 > /dev/null 2>&1 || echo "profile.sh: $list ($side) failed" >&2
    done
  done
done

python3 - "$out" "${sides[@]}" <<'EOF'
import glob, os, re, subprocess, sys

out, sides = sys.argv[1], sys.argv[2:]
# Parts, by the name of the function the instructions were counted in (inlined code counts in
# its caller). The first pattern that matches decides.
PARTS = [
    ("benchmark loop", r"runOnce|runQueryList"),
    ("point/triangle", r"PtexPointFilter|PtexTriangle|TrianglePoint"),
    ("half to float", r"PtexHalf|halfToFloat"),
    ("memset/memcpy", r"mem(set|cpy|move)"),
    ("kernel build", r"KernelBuilder|(box|bilinear|width4|build)Axis|gaussian|[eE]xp(Batch|Vector|Scalar)|expf"),
    # The sums of texels are compiled into the piece routines, so they count here too.
    ("apply piece", r"applyKernel|applyPiece|accumulate|addConstant|sumRange|coarsen|halve|"
                    r"texelBlock|tileBlock|FaceAccess|PtexReader"),
    ("set-up", r"PtexSeparableFilter|trim"),
    ("split", r"split|applyCorner|applyAcross|applyOnFace|PtexSeparableKernel|Axis"),
]
NAMES = [p for p, _ in PARTS] + ["other"]

def parts(path):
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", path],
                          capture_output=True, text=True).stdout.splitlines()
    start = next(i for i, l in enumerate(text) if "file:function" in l) + 2
    counts = dict.fromkeys(NAMES, 0)
    for line in text[start:]:
        if not line.strip():
            break
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)", line)
        if not m:
            continue
        fn = re.sub(r" \[.*\]$", "", m.group(2)).split(":", 1)[-1]
        part = next((p for p, rx in PARTS if re.search(rx, fn)), "other")
        counts[part] += int(m.group(1).replace(",", ""))
    return counts

lists = sorted({os.path.basename(p).rsplit(".", 2)[0] for p in glob.glob(f"{out}/*.out")})
if not lists:
    sys.exit("profile.sh: no benchmark list was counted (does the regex match any?)")
for name in lists:
    got = {}
    for side in sides:
        path = f"{out}/{name}.{side}.out"
        if os.path.exists(path):
            got[side] = parts(path)
    if "new" not in got:
        continue
    new = got["new"]
    old = got.get("old")
    total = sum(new.values())
    print(f"== {name}: {total} instructions" +
          (f", old/new {sum(old.values()) / total:.3f}" if old and total else ""))
    for p in NAMES:
        if not new[p] and not (old and old[p]):
            continue
        line = f"  {p:<16} {new[p]:>10} {100 * new[p] / max(total, 1):5.1f}%"
        if old:
            line += f" {old[p]:>10} " + (f"{old[p] / new[p]:6.2f}" if new[p] else "     -")
        print(line)
EOF
echo "callgrind files: $(pwd)/$out/"
