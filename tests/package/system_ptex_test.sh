#!/usr/bin/env bash
# VEZ_USE_SYSTEM_PTEX against an installed Ptex package: installs our Ptex library alone into a
# temporary prefix, builds the plug-in module of this source tree against it, and checks that
# the module took the shared library (the choice that also works with the public library's
# packaging, whose static library is not position-independent). Then configures once more with
# only pkg-config to find the library.
# Usage: system_ptex_test.sh BUILD_DIR SOURCE_DIR CMAKE CXX
set -euo pipefail
build=$1 src=$2 cmake_cmd=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

"$cmake_cmd" --install "$build" --component ptex --prefix "$prefix" > "$work/install.log"
options=(-DVEZ_USE_SYSTEM_PTEX=ON -DVEZ_BUILD_TESTS=OFF -DVEZ_BUILD_BENCH=OFF
         -DVEZ_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx")

"$cmake_cmd" -S "$src" -B "$work/package" "${options[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/package.log" 2>&1 || { cat "$work/package.log"; fail "configure with the package"; }
grep -q "Ptex: the installed library, Ptex::Ptex_dynamic" "$work/package.log" ||
  { cat "$work/package.log"; fail "the package's shared library was not chosen"; }
"$cmake_cmd" --build "$work/package" --target vez_module -j 4 > "$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; fail "module build"; }
module=$(find "$work/package" -name lorvo_VezIziz.so)
[ -n "$module" ] || fail "no module"
readelf -d "$module" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' || fail "module does not load libPtex.so.2.4"
ldd "$module" | grep -q "libPtex.so.2.4 => $prefix/" || { ldd "$module"; fail "libPtex.so.2.4 not found"; }

PKG_CONFIG_PATH=$prefix/share/pkgconfig "$cmake_cmd" -S "$src" -B "$work/pkgconfig" "${options[@]}" \
  > "$work/pkgconfig.log" 2>&1 || { cat "$work/pkgconfig.log"; fail "configure with pkg-config"; }
grep -q "Ptex: the installed library, PkgConfig::PTEX_PC" "$work/pkgconfig.log" ||
  { cat "$work/pkgconfig.log"; fail "pkg-config was not used"; }
echo "system ptex: ok"
