#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/Image.h"
#include "tools/OutputFile.h"

namespace vez::tools {

namespace {

uint8_t encode(float linear) {
    float c = std::clamp(linear, 0.0f, 1.0f);
    // The sRGB curve is linear near black and a power function above: 0.5 gives about 0.735, which
    // is stored as 188. Input above 1 has been clamped and gives 255.
    float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(s * 255.0f));
}

// libpng reports through these instead of printing: the message is kept for the caller.
void onPngError(png_structp png, png_const_charp message) {
    auto* kept = static_cast<std::string*>(png_get_error_ptr(png));
    // Only the first message is stored, so the reason set by writeBytes() survives the png_error()
    // that follows it.
    if (kept->empty()) *kept = message ? message : "PNG encoding failed";
    // libpng does not allow its error handler to return, so control must leave by this jump.
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

struct PngSink {
    FILE* file;
    std::string* error;
};

void writeBytes(png_structp png, png_bytep data, size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, sink->file) == size) return;
    *sink->error = std::string("cannot write: ") + std::strerror(errno);
    png_error(png, "write failed");  // the reason above is kept
}
// Nothing to do here, since writePngRows() flushes the stream itself at the end.
void flushBytes(png_structp) {}

// Encodes the rows into `file`; false with the problem. Kept apart from the setjmp so that no
// object with a destructor lives in the frame that libpng jumps back to.
bool encodePng(FILE* file, int width, int height, const PngRowSource& row, uint8_t* rgb,
               std::string& error) {
    error.clear();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    PngSink sink{file, &error};
    png_set_write_fn(png, &sink, writeBytes, flushBytes);
    // The fastest deflate level and one filter for every row: a fifth of the time of the
    // default level with its per-row filter search, for about a quarter more bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        row(y, rgb);
        png_write_row(png, rgb);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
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
    // Standard output through a descriptor of its own, so that closing it leaves stdout open.
    if (isStandardOutput(path)) std::fflush(stdout);
    const int fd = isStandardOutput(path) ? ::dup(STDOUT_FILENO) : createNewFile(path);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool ok = encodePng(f, width, height, row, rgb.data(), error);
    // Buffered bytes reach the file only here: a full disk shows now.
    if (ok && std::fflush(f) != 0) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(f) != 0 && ok) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace vez::tools
