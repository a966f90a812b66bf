#pragma once
// An RGB float image and its PNG output.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/Vec3.h"

namespace vez::tools {

struct Image {
    int width = 0, height = 0;
    std::vector<Vec3> pixels;  // row-major, top row first

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    Vec3& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Vec3& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Writes an 8-bit sRGB-encoded PNG of a linear image to `path`, a new file (a name that is
// taken, even by a link, is refused), or to standard output for "-". False with the reason in
// `error`; then the file may hold part of the image. OutputFile puts the finished file in place.
bool writePng(const std::string& path, const Image& image, std::string& error);

// Fills row y (top row first, each row once, in order) with width x 3 bytes of 8-bit RGB.
using PngRowSource = std::function<void(int y, uint8_t* rgb)>;

// 8-bit RGB PNG made row by row, so an image never has to be held whole; "-" for standard
// output.
bool writePngRows(const std::string& path, int width, int height, const PngRowSource& row,
                  std::string& error);

}  // namespace vez::tools
