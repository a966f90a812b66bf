#!/usr/bin/env bash
# Installs our Ptex library alone (component ptex) into a temporary prefix and uses it as a
# user of the public library would: the files and names of the packaging, exactly the PTEXAPI
# names exported by the shared library, and PROGRAM built through Ptex::Ptex_static,
# Ptex::Ptex_dynamic and pkg-config, each run with a scratch folder and ARGS.
# Usage: ptex_package_test.sh BUILD_DIR SOURCE_DIR CMAKE CXX PROGRAM [ARGS...]
set -euo pipefail
build=$1 src=$2 cmake_cmd=$3 cxx=$4 program=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

"$cmake_cmd" --install "$build" --component ptex --prefix "$prefix" > "$work/install.log"

# The files: every public header directly under include/, both libraries, both packages.
pc=$(find "$prefix" -path '*/pkgconfig/ptex.pc')
[ -n "$pc" ] || fail "no pkgconfig/ptex.pc"
libdir=$(dirname "$(dirname "$pc")")
for header in "$src"/ptex/include/*.h; do
  [ -f "$prefix/include/$(basename "$header")" ] || fail "header not installed: $(basename "$header")"
done
[ "$(find "$prefix" -name '*.h' | wc -l)" -eq "$(ls "$src"/ptex/include/*.h | wc -l)" ] ||
  fail "headers other than the public ones installed: $(find "$prefix" -name '*.h')"
[ -f "$libdir/libPtex.a" ] || fail "no libPtex.a"
[ -L "$libdir/libPtex.so" ] || fail "no libPtex.so link"
soname=$(readelf -d "$libdir/libPtex.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libPtex.so.2.4" ] || fail "soname is '$soname', not libPtex.so.2.4"
[ -f "$libdir/$soname" ] || fail "no $soname"
[ -f "$libdir/cmake/Ptex/PtexConfig.cmake" ] || fail "no cmake/Ptex/PtexConfig.cmake"

# The dynamic symbols are the PTEXAPI names: the exported functions, the members of the
# exported classes, and their type information.
api='MeshTypeName|DataTypeName|BorderModeName|EdgeFilterModeName|EdgeIdName|MetaDataTypeName'
api+='|ConvertToFloat|ConvertFromFloat|PtexMetaData|PtexFaceData|PtexTexture|PtexInputHandler'
api+='|PtexErrorHandler|PtexCache|PtexWriter|PtexFilter|PtexHalf|PtexUtils'
nm -D --defined-only -C "$libdir/$soname" | cut -d' ' -f3- > "$work/exports"
others=$(grep -Ev "^((typeinfo|typeinfo name|vtable) for )?Ptex::v2_4::($api)(\(|::|$)" \
  "$work/exports" || true)
[ -z "$others" ] || fail "exported beyond the PTEXAPI names: $others"
for name in 'PtexTexture::open(' 'PtexWriter::open(' 'PtexFilter::getFilter(' \
            'PtexHalf::h2fTable' 'MeshTypeName(' 'ConvertFromFloat('; do
  grep -qF "Ptex::v2_4::$name" "$work/exports" || fail "not exported: $name"
done

# pkg-config: zlib and threads only for static linking.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs ptex)
for dir in includedir:include libdir:${libdir#"$prefix/"}; do
  [ "$(realpath "$(pkg-config --variable="${dir%%:*}" ptex)")" = "$prefix/${dir#*:}" ] ||
    fail "pkg-config ${dir%%:*}: $(pkg-config --variable="${dir%%:*}" ptex)"
done
case " $flags " in *" -I"*" -L"*" -lPtex "*) ;; *) fail "pkg-config --cflags --libs: $flags" ;; esac
case " $flags " in *" -lz "*) fail "zlib is not private: $flags" ;; esac
static=$(pkg-config --libs --static ptex)
for private in -lz -pthread; do
  case " $static " in *" $private "*) ;; *) fail "pkg-config --static --libs: $static" ;; esac
done

# PROGRAM through both CMake targets (and a module holding the static library), and through
# pkg-config.
"$cmake_cmd" -S "$src/tests/package/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DPROGRAM="$program" \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer configure"; }
"$cmake_cmd" --build "$work/consumer" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "consumer build"; }
"$cxx" -std=c++17 -Wall -Wextra -Werror "$program" -o "$work/with_pkgconfig" \
  $(pkg-config --cflags --libs ptex) -Wl,-rpath,"$libdir" || fail "pkg-config build"

readelf -d "$work/consumer/with_dynamic" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' ||
  fail "with_dynamic does not load libPtex.so.2.4"
readelf -d "$work/with_pkgconfig" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' ||
  fail "with_pkgconfig does not load libPtex.so.2.4"
if readelf -d "$work/consumer/with_static" | grep -q 'NEEDED.*libPtex'; then
  fail "with_static loads the shared library"
fi
for exe in consumer/with_static consumer/with_dynamic with_pkgconfig; do
  mkdir -p "$work/run-$(basename "$exe")"
  echo "== $exe"
  "$work/$exe" "$work/run-$(basename "$exe")" "$@" || fail "$exe"
done
echo "ptex package: ok"
