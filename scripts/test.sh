#!/usr/bin/env bash
# Configures, builds and runs every test: a normal build, the quad filter's tests (label
# "lanes") with its four-lane arithmetic built as plain float loops (VEZ_SCALAR_LANES, which
# must give the same bits), the whole suite again under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the multithreaded tests (label "threads") under
# ThreadSanitizer. Compiler warnings are errors here (VEZ_WERROR). The Python
# module's tests (pytest, label python) run in the normal build: sanitizer builds leave the
# module out, as a plain interpreter cannot load an instrumented one.
# Usage: scripts/test.sh [--quick]   (--quick: the normal build only)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

run_suite() {  # build-dir, ctest args...
  local dir=$1; shift
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 "$@"
}

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZ_WERROR=ON
run_suite build
[ $quick -eq 1 ] && exit 0

echo "== scalar lanes (the quad filter's tests only)"
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZ_WERROR=ON \
  -DVEZ_SCALAR_LANES=ON -DVEZ_BUILD_BENCH=OFF -DVEZ_BUILD_TOOLS=OFF
cmake --build build-scalar -j "$jobs" --target ptex_filter_identity_test \
  ptex_filter_conformance_test ptex_filter_kernel_test ptex_filter_quad_test
ctest --test-dir build-scalar --output-on-failure -j "$jobs" --timeout 900 -L lanes

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZ_WERROR=ON \
  -DVEZ_SANITIZE=address,undefined -DVEZ_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -LE no-sanitize

echo "== ThreadSanitizer (multithreaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZ_WERROR=ON \
  -DVEZ_SANITIZE=thread -DVEZ_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build-tsan -L threads
