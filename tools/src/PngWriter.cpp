#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/Image.h"

namespace vez::tools {

namespace {
uint8_t encode(float linear) {
    float c = std::clamp(linear, 0.0f, 1.0f);
    float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(s * 255.0f));
}
}  // namespace

bool writePng(const std::string& path, const Image& image, std::string& error) {
    return writePngRows(
        path, image.width, image.height,
        [&image](int y, uint8_t* rgb) {
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < 3; ++c) rgb[3 * x + c] = encode(image.at(x, y)[c]);
        },
        error);
}

bool writePngRows(const std::string& path, int width, int height, const PngRowSource& row,
                  std::string& error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        row(y, rgb.data());
        png_write_row(png, rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vez::tools
