#!/usr/bin/env bash
# Makes docs/uv-convert.png: a UV-mapped model with several texture images (the spider of
# Debian's assimp-testmodels, BSD-3-Clause), converted to Ptex with ptex-bake --from-image and
# rendered from the Ptex file alone by lorvo-render (left); on the right, each of its four
# images as the model has it (top) and as ptex-unwrap draws the Ptex file back into it (below).
# Usage: scripts/uv_compare.sh [BUILD_DIR] [OUTPUT]   (default: build-demo docs/uv-convert.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-demo}
output=${2:-docs/uv-convert.png}
bash scripts/deps.sh assimp-testmodels openimageio-tools
models=/usr/share/assimp/models/OBJ
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tools=$build/tools

# The MTL names its images with Windows folder separators; its UVs repeat past [0, 1].
"$tools/ptex-bake" --from-image "$models/spider.obj" "$tmp/spider.ptx" --wrap periodic -q \
  2> "$tmp/bake.log" || { cat "$tmp/bake.log" >&2; exit 1; }
"$tools/lorvo-render" --ptex "$tmp/spider.ptx" -o "$tmp/render.png" -W 560 -H 420 -s 16 \
  --azimuth 210 --elevation 25 --no-progress > /dev/null

tile=200
paste=()
x=580
for pair in Skin:wal67ar_small.jpg HLeibTex:SpiderTex.jpg BeinTex:drkwood2.jpg \
            Augentex:engineflare1.jpg; do
  material=${pair%%:*}
  image=${pair#*:}
  # Faces of one material share its image, mirrored halves included: the later face wins.
  "$tools/ptex-unwrap" "$models/spider.obj" "$tmp/spider.ptx" "$tmp/$material.png" \
    --material "$material" --size 512 --fill 0.09,0.09,0.1 -q 2> /dev/null
  oiiotool "$models/$image" --ch R,G,B --resize ${tile}x${tile} -o "$tmp/$material-in.png"
  oiiotool "$tmp/$material.png" --ch R,G,B --resize ${tile}x${tile} -o "$tmp/$material-out.png"
  # --paste puts the image below the top one into it: each tile goes in under the picture.
  paste+=("$tmp/$material-in.png" --swap --paste +$x+0 "$tmp/$material-out.png" --swap
          --paste +$x+220)
  x=$((x + tile + 10))
done
width=$((x - 10))
oiiotool --pattern constant:color=0.09,0.09,0.1 ${width}x420 3 \
  "$tmp/render.png" --swap --paste +0+0 "${paste[@]}" -d uint8 -o "$output"
echo "written: $output"
