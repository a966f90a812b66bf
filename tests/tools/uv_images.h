#pragma once
// Images for the conversion tests, written and read through OpenImageIO.

#include <OpenImageIO/imageio.h>

#include <functional>
#include <string>
#include <vector>

namespace vez::test {

struct TestImage {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;  // rows top to bottom
    float at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

// An image whose channel c at pixel (x, y) (y from the top) is value(x, y, c).
inline TestImage makeImage(int width, int height, int channels,
                           const std::function<float(int, int, int)>& value) {
    TestImage im{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) im.pixels.push_back(value(x, y, c));
    return im;
}

inline bool writeImage(const std::string& path, const TestImage& im, OIIO::TypeDesc type,
                       int alpha = -1) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec imageSpec(im.width, im.height, im.channels, type);
    imageSpec.alpha_channel = alpha;
    return out->open(path, imageSpec) &&
           out->write_image(OIIO::TypeDesc::FLOAT, im.pixels.data()) && out->close();
}

// Stored values as floats; an empty image when the file cannot be read.
inline TestImage readImage(const std::string& path) {
    TestImage im;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return im;
    const OIIO::ImageSpec& imageSpec = in->spec();
    im.width = imageSpec.width;
    im.height = imageSpec.height;
    im.channels = imageSpec.nchannels;
    im.pixels.resize(size_t(im.width) * im.height * im.channels);
    if (!in->read_image(0, 0, 0, im.channels, OIIO::TypeDesc::FLOAT, im.pixels.data()))
        im.pixels.clear();
    return im;
}

}  // namespace vez::test
