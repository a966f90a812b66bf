#!/usr/bin/env python3
"""Renders one Ptex face under each filter type with the project's tools and puts the renders
side by side in one PNG (docs/filters.png in docs/parameters.md).

    python3 scripts/filter_strip.py [BUILD_DIR] [OUTPUT]    # default: build-demo docs/filters.png

The face is a square of 4x4 texels of ptex-bake's "world" pattern (a checker of smooth colour
fields), seen head on and close, so that each filter's way of spreading a texel shows; every
render is 96x96 pixels with 4 samples a pixel, filter types 0 to 7 from left to right, two dark
pixels apart. Only the standard library is needed: PNGs are read and written here.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

TILE = 96
GAP = 2
GAP_RGB = (24, 24, 28)
FILTERS = range(8)


def read_png(path):
    """Width, height and RGB rows of an 8-bit RGB PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), path
        elif kind == b"IDAT":
            idat += body
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                best = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + best) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def write_png(path, width, rows):
    def chunk(kind, body):
        crc = struct.pack(">I", zlib.crc32(kind + body))
        return struct.pack(">I", len(body)) + kind + body + crc

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + r for r in rows), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) +
                chunk(b"IEND", b""))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-demo"
    output = sys.argv[2] if len(sys.argv) > 2 else "docs/filters.png"
    tools = os.path.join(build, "tools")
    with tempfile.TemporaryDirectory() as work:
        obj, ptx = os.path.join(work, "face.obj"), os.path.join(work, "face.ptx")
        with open(obj, "w") as f:
            f.write("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n")
        subprocess.run([os.path.join(tools, "ptex-bake"), obj, ptx, "--pattern", "world",
                        "--density", "2", "-q"], check=True)
        tiles = []
        for filter_type in FILTERS:
            png = os.path.join(work, "filter%d.png" % filter_type)
            subprocess.run([os.path.join(tools, "lorvo-render"), "--obj", obj, "--ptex", ptx,
                            "--set", "filter_type=%d" % filter_type,
                            "-W", str(TILE), "-H", str(TILE),
                            "-s", "4", "-t", "4", "--azimuth", "0", "--elevation", "0",
                            "--no-progress", "-o", png], check=True, stdout=subprocess.DEVNULL)
            tiles.append(read_png(png)[2])
    gap = bytes(GAP_RGB) * GAP
    rows = [gap.join(tile[y] for tile in tiles) for y in range(TILE)]
    width = len(tiles) * TILE + (len(tiles) - 1) * GAP
    write_png(output, width, rows)
    print("%s: filter types %d to %d, %dx%d" % (output, FILTERS[0], FILTERS[-1], width, TILE))


if __name__ == "__main__":
    main()
