#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds a tiny consumer of the installed
# Ptex package against it and renders through the installed tools and module.
# Usage: install_test.sh BUILD_DIR CMAKE
set -euo pipefail
build=$1
cmake_cmd=${2:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake_cmd" --install "$build" --prefix "$prefix" > "$work/install.log"
for f in bin/lorvo-render bin/ptex-bake bin/ptex-info bin/ptxinfo include/Ptexture.h include/lorvo/LorvoShading.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
module=$(find "$prefix" -name lorvo_VezIziz.so | head -n1)
[ -n "$module" ] || { echo "not installed: lorvo_VezIziz.so"; exit 1; }
find "$prefix" -name 'liblorvo.so*' | grep -q . || { echo "not installed: liblorvo.so"; exit 1; }
find "$prefix" -name ptex-config.cmake | grep -q . || { echo "not installed: ptex-config.cmake"; exit 1; }

# A consumer that writes a face and reads it back through the installed library.
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Ptex 2 CONFIG REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE Ptex::Ptex_static)
CMAKE
cat > "$work/consumer/main.cpp" <<'CPP'
#include <Ptexture.h>
#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(argv[1], Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
    if (!w) { std::printf("open: %s\n", error.c_str()); return 1; }
    unsigned char texels[4] = {10, 20, 30, 40};
    w->writeFace(0, Ptex::FaceInfo(Ptex::Res(1, 1)), texels);
    if (!w->close(error)) { std::printf("close: %s\n", error.c_str()); return 1; }
    w->release();
    PtexTexture* t = PtexTexture::open(argv[1], error);
    if (!t) { std::printf("read: %s\n", error.c_str()); return 1; }
    float v = 0;
    t->getPixel(0, 1, 1, &v, 0, 1);
    int ok = t->numFaces() == 1 && v > 39.5f / 255 && v < 40.5f / 255;
    t->release();
    std::printf("consumer: %s\n", ok ? "ok" : "wrong value");
    return ok ? 0 : 1;
}
CPP
"$cmake_cmd" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; exit 1; }
"$cmake_cmd" --build "$work/consumer/build" >> "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; exit 1; }
"$work/consumer/build/consumer" "$work/one.ptx"

# The installed tools find the installed module and host library by themselves.
"$prefix/bin/lorvo-render" -W 24 -H 18 -s 1 -t 2 --no-progress -o "$work/installed.png"
[ -s "$work/installed.png" ] || { echo "no image from the installed renderer"; exit 1; }
"$prefix/bin/ptex-bake" "$(dirname "$0")/../data/meshes/house.obj" "$work/house.ptx" -q
"$prefix/bin/ptex-info" "$work/house.ptx" | grep -q "mesh: .*agrees" || { echo "ptex-info: no mesh line"; exit 1; }
(cd "$(dirname "$0")/../data/ptex" && "$prefix/bin/ptxinfo" -c cube_u8_rgb.ptx) | grep -qx "Adjacency information appears consistent." || { echo "ptxinfo: no check line"; exit 1; }
echo "install test: ok"
