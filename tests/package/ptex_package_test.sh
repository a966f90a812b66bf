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

# The files: every public header directly under include/, both libraries, both packages
# where the public library's packaging puts them, and the licence.
pc=$prefix/share/pkgconfig/ptex.pc
[ -f "$pc" ] || fail "no share/pkgconfig/ptex.pc"
libpc=$(find "$prefix" -path '*/lib*/pkgconfig/ptex.pc')
[ -n "$libpc" ] || fail "no pkgconfig/ptex.pc in the library folder"
libdir=$(dirname "$(dirname "$libpc")")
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
for f in ptex-config.cmake ptex-config-version.cmake ptex-exports.cmake; do
  [ -f "$prefix/share/cmake/Ptex/$f" ] || fail "no share/cmake/Ptex/$f"
done
cmp -s "$prefix/share/doc/Ptex/LICENSE" "$src/LICENSE" || fail "no share/doc/Ptex/LICENSE"
grep -q "SPDX-License-Identifier: Apache-2.0" "$pc" "$prefix/share/cmake/Ptex/ptex-config.cmake" ||
  fail "no SPDX identifier"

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

# pkg-config: both files name the same prefix; zlib, libdeflate and threads only for static
# linking, and no .pc file needed but zlib's (libdeflate ships none on some systems).
[ "$(grep -v '^prefix=' "$pc")" = "$(grep -v '^prefix=' "$libdir/pkgconfig/ptex.pc")" ] ||
  fail "the two ptex.pc disagree: $(diff "$pc" "$libdir/pkgconfig/ptex.pc")"
for file in "$pc" "$libdir/pkgconfig/ptex.pc"; do
  [ "$(realpath "$(PKG_CONFIG_PATH=$(dirname "$file") pkg-config --variable=prefix ptex)")" = \
    "$prefix" ] || fail "$file does not lead to the prefix"
done
mkdir -p "$work/pcdir"
cp "$(pkg-config --variable=pcfiledir zlib)/zlib.pc" "$work/pcdir/"
export PKG_CONFIG_LIBDIR=$work/pcdir PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs ptex) || fail "pkg-config --cflags --libs ptex"
for dir in includedir:include libdir:${libdir#"$prefix/"}; do
  [ "$(realpath "$(pkg-config --variable="${dir%%:*}" ptex)")" = "$prefix/${dir#*:}" ] ||
    fail "pkg-config ${dir%%:*}: $(pkg-config --variable="${dir%%:*}" ptex)"
done
case " $flags " in *" -I"*" -L"*" -lPtex "*) ;; *) fail "pkg-config --cflags --libs: $flags" ;; esac
case " $flags " in *" -lz "* | *" -ldeflate "*) fail "zlib or libdeflate is not private: $flags" ;; esac
static=$(pkg-config --libs --static ptex) || fail "pkg-config --static"
for private in -lz -ldeflate -pthread; do
  case " $static " in *" $private "*) ;; *) fail "pkg-config --static --libs: $static" ;; esac
done

# PROGRAM through both CMake targets and the variables (and a module holding the static
# library), for both spellings and the version requests a build file may make; and through
# pkg-config, dynamic and static.
for request in "Ptex" "ptex" "Ptex 2" "ptex 2.4" "Ptex 2.0...2.4" "Ptex 1.0"; do
  spelling=${request%% *} version=""
  [ "$request" = "$spelling" ] || version=${request#* }
  dir=$work/consumer-$spelling-${version//[^0-9]/_}
  "$cmake_cmd" -S "$src/tests/package/consumer" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DPROGRAM="$program" \
    -DSPELLING="$spelling" -DREQUEST="$version" > "$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "consumer configure: find_package($request)"; }
done
"$cmake_cmd" -S "$src/tests/package/consumer" -B "$work/too-new" -DCMAKE_PREFIX_PATH="$prefix" \
  -DPROGRAM="$program" -DREQUEST=2.5 > "$work/too-new.log" 2>&1 &&
  fail "find_package(Ptex 2.5) accepted version 2.4"
"$cmake_cmd" -S "$src/tests/package/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DPROGRAM="$program" -DSPELLING=ptex \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer configure"; }
"$cmake_cmd" --build "$work/consumer" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "consumer build"; }
"$cxx" -std=c++17 -Wall -Wextra -Werror "$program" -o "$work/with_pkgconfig" \
  $(pkg-config --cflags --libs ptex) -Wl,-rpath,"$libdir" || fail "pkg-config build"
# The static library named as a file, so that the linker cannot take the shared one.
"$cxx" -std=c++17 -Wall -Wextra -Werror "$program" -o "$work/with_pkgconfig_static" \
  $(pkg-config --cflags --libs --static ptex | sed 's/-lPtex/-l:libPtex.a/') ||
  fail "pkg-config --static build"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH

readelf -d "$work/consumer/with_dynamic" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' ||
  fail "with_dynamic does not load libPtex.so.2.4"
readelf -d "$work/with_pkgconfig" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' ||
  fail "with_pkgconfig does not load libPtex.so.2.4"
readelf -d "$work/consumer/with_variables" | grep -q 'NEEDED.*\[libPtex.so.2.4\]' ||
  fail "with_variables does not load libPtex.so.2.4"
for exe in consumer/with_static with_pkgconfig_static; do
  if readelf -d "$work/$exe" | grep -q 'NEEDED.*libPtex'; then
    fail "$exe loads the shared library"
  fi
done
for exe in consumer/with_static consumer/with_dynamic consumer/with_variables with_pkgconfig \
           with_pkgconfig_static; do
  mkdir -p "$work/run-$(basename "$exe")"
  echo "== $exe"
  "$work/$exe" "$work/run-$(basename "$exe")" "$@" || fail "$exe"
done
echo "ptex package: ok"
