#!/usr/bin/env bash
# The Python module as installed, and built against an installed Ptex:
# 1. `cmake --install BUILD --component python` puts the module and its stubs into
#    <prefix>/lib/pythonX.Y/site-packages, from where it imports and reads a fixture;
# 2. our Ptex library installed alone into a temporary prefix stands for an installed public
#    Ptex (VEZ_USE_SYSTEM_PTEX): the module of this source tree builds against it, loads
#    libPtex.so.2.4 from there, reads, filters and writes.
# Usage: system_ptex_module_test.sh BUILD_DIR SOURCE_DIR CMAKE CXX PYTHON
set -euo pipefail
build=$1 src=$2 cmake_cmd=$3 cxx=$4 python=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
fixture=$src/tests/data/ptex/big_tiled_u8_rgb.ptx

# What the module must do wherever it comes from.
use_module() {  # PYTHONPATH
  PYTHONPATH=$1 "$python" - "$fixture" "$work/written.ptx" <<'PY'
import sys
import numpy as np
import ptex
fixture, out = sys.argv[1], sys.argv[2]
with ptex.open(fixture) as tex:
    assert tex.face_data(0).shape == (512, 512, 3)
    r = tex.filter("bilinear").eval_many(np.arange(4, dtype=np.int32), 0.5, 0.5, 0.01, 0, 0, 0.01)
    assert r.shape == (4, 3) and (r > 0).any()
with ptex.Writer(out, "quad", "uint8", 1, faces=1) as w:
    w.write_face(0, ptex.FaceInfo((1, 1)), np.array([[[1], [2]], [[3], [4]]], np.uint8))
with ptex.open(out) as tex:
    assert tex.face_data(0).ravel().tolist() == [1, 2, 3, 4]
print(ptex.__file__)
PY
}

"$cmake_cmd" --install "$build" --component python --prefix "$work/site" > "$work/install.log"
site=$(dirname "$(find "$work/site" -name 'ptex*.so')")
[ -f "$site/ptex.pyi" ] || fail "no stubs installed beside the module in $site"
case "$site" in */lib/python3.*/site-packages) ;; *) fail "installed into $site" ;; esac
use_module "$site" | grep -q "^$site/" || fail "the installed module"

prefix=$work/prefix
"$cmake_cmd" --install "$build" --component ptex --prefix "$prefix" > "$work/install.log"
"$cmake_cmd" -S "$src" -B "$work/package" -DVEZ_USE_SYSTEM_PTEX=ON -DVEZ_BUILD_TESTS=OFF \
  -DVEZ_BUILD_BENCH=OFF -DVEZ_BUILD_TOOLS=OFF -DVEZ_BUILD_PYTHON=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" -DPython3_EXECUTABLE="$python" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/package.log" 2>&1 || { cat "$work/package.log"; fail "configure"; }
grep -q "Ptex: the installed library, Ptex::Ptex_dynamic" "$work/package.log" ||
  { cat "$work/package.log"; fail "the installed shared library was not chosen"; }
"$cmake_cmd" --build "$work/package" --target vez_python -j 4 > "$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; fail "module build"; }
module=$(find "$work/package/python" -name 'ptex*.so')
readelf -d "$module" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' || fail "module does not load libPtex.so.2.4"
ldd "$module" | grep -q "libPtex.so.2.4 => $prefix/" || { ldd "$module"; fail "libPtex.so.2.4 not found"; }
use_module "$work/package/python" > /dev/null || fail "the module built against the installed Ptex"
echo "python module: installed and against an installed Ptex: ok"
