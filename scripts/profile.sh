#!/usr/bin/env bash
# Counts the instructions of the filter benchmarks' query lists with callgrind (exact counts, so
# free of the machine's noise) and splits each count by part of the filter.
# Usage: scripts/profile.sh [--against DIR] [REGEX]
#
# REGEX picks the BM_Queries lists (default: every file's "all" list). The release build with
# debug information goes to build-prof/, and with --against DIR (a worktree of an earlier commit)
# DIR's to build-prof-against/; the table then gives old, new and old/new per list and part.
# The callgrind files (mangled names) stay in out/profile/ for callgrind_annotate --auto=yes,
# piped through c++filt.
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

bash scripts/deps.sh valgrind python3 binutils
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
      valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out/${list//\//_}.$side.out" \
        --toggle-collect='*runQueryList*' "$bin" --benchmark_filter="^${list}\$" \
        --benchmark_min_time=0 > /dev/null 2>&1 || echo "profile.sh: $list ($side) failed" >&2
    done
    # Where each function of the program is written: symbol, then file:line.
    nm -l --defined-only "$bin" | awk -F '\t' 'NF == 2 { split($1, s, " "); print s[3] "\t" $2 }' \
      >> "$out/symbols.$side"
  done
done

python3 - "$out" "$(pwd)" "$against" "${sides[@]}" <<'EOF'
import glob, os, re, sys

out, sides = sys.argv[1], sys.argv[4:]
# The trees the builds came from (this one, and the --against one when given).
roots = [r.rstrip("/") + "/" for r in sys.argv[2:4] if r]
# Parts, by the source file each function is written in (its symbol's debug line, so inlined
# code counts in its caller's file), matched against the path from the repository's top; code
# outside the program counts by its library. The first pattern that matches decides.
PARTS = [
    ("benchmark loop", r"^bench/"),
    ("point/triangle", r"^ptex/src/filter/(triangle/|quad/PtexPointFilter)"),
    ("half to float", r"^ptex/src/util/PtexHalf"),
    ("kernel build", r"^ptex/src/filter/(quad/PtexKernelBuilders|common/PtexExpBatch)|/libm\.so"),
    ("apply piece", r"^ptex/src/(filter/quad/PtexKernelApply|filter/common/PtexFaceAccess|read/)"),
    ("set-up", r"^ptex/src/filter/quad/PtexSeparableFilter"),
    ("split", r"^ptex/src/filter/quad/PtexSeparable(Split|Kernel)"),
    ("C library", r"/libc\.so"),
]
NAMES = [p for p, _ in PARTS] + ["other"]


def where(side):
    files = {}
    with open(f"{out}/symbols.{side}") as f:
        for line in f:
            sym, _, loc = line.rstrip("\n").partition("\t")
            path = loc.rsplit(":", 1)[0]
            files.setdefault(sym, path)
    return files

def relative(path):
    for root in roots:
        if path.startswith(root):
            return path[len(root):]
    return path

def selfcosts(path):
    """Self cost of each (object, function) in a callgrind file."""
    costs = {}
    names = {"ob": {}, "fn": {}}
    ob = fn = None
    skip = False
    with open(path) as f:
        for line in f:
            m = re.match(r"(c?)(ob|fn|fl|fi|fe)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                callee, kind, ident, name = m.groups()
                if kind in names:
                    table = names[kind]
                    if name is not None:
                        table[ident] = name
                    if not callee:
                        if kind == "ob":
                            ob = table[ident]
                        else:
                            fn = table[ident]
                continue
            if line.startswith("calls="):
                skip = True  # the next cost line is the call's inclusive cost
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                fields = line.split()
                if skip:
                    skip = False
                elif len(fields) >= 2:
                    costs[(ob, fn)] = costs.get((ob, fn), 0) + int(fields[1])
    return costs

def parts(path, files):
    counts = dict.fromkeys(NAMES, 0)
    for (ob, fn), n in selfcosts(path).items():
        place = relative(files[fn]) if fn in files else (ob or "")
        part = next((p for p, rx in PARTS if re.search(rx, place)), "other")
        counts[part] += n
    return counts

symbols = {side: where(side) for side in sides}
lists = sorted({os.path.basename(p).rsplit(".", 2)[0] for p in glob.glob(f"{out}/*.out")})
if not lists:
    sys.exit("profile.sh: no benchmark list was counted (does the regex match any?)")
for name in lists:
    got = {}
    for side in sides:
        path = f"{out}/{name}.{side}.out"
        if os.path.exists(path):
            got[side] = parts(path, symbols[side])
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
