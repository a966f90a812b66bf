#pragma once
// How ptex-info draws one face's texels into 8-bit RGB pixels.
//
// Channels become colour as the plug-in assembles them by default (grey, grey + alpha, RGB,
// RGBA with alpha first or last; a layout it cannot colour is black), and with five or more
// channels the first three that are not alpha. Alpha shows over a checkerboard. Integer data
// is shown as stored; float and half data are linear: scaled by 2^exposure and sRGB-encoded.

#include <Ptexture.h>

#include <cstddef>
#include <cstdint>

namespace vez::tools {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;  // colour premultiplied by a
};

class PixelDisplay {
public:
    PixelDisplay(Ptex::DataType type, int channels, int alphaChannel, float exposure);

    int pixelSize() const { return pixelSize_; }
    // The premultiplied colour of one stored pixel (as read with premultiply on).
    Rgba decode(const uint8_t* pixel) const;
    // The 8-bit colour of `c` over a background of grey `background` (0 to 1, as displayed).
    void composite(const Rgba& c, float background, uint8_t* rgb) const;

private:
    float channel(const uint8_t* pixel, int c) const;

    Ptex::DataType type_;
    int channels_, alpha_, pixelSize_;
    int rgb_[3] = {-1, -1, -1};  // source channel of r, g, b; -1 for black
    bool premultiplied_[3] = {true, true, true};
    bool linear_;
    float scale_;
};

// The texels of one face as read: res.u() x res.v() pixels, v-major, v = 0 first.
struct FaceTexels {
    const uint8_t* data = nullptr;
    int width = 1, height = 1;
    bool triangle = false;  // triangle texel layout: drawn as the lower-left half when square
};

struct DrawTarget {
    uint8_t* rgb;   // the first pixel of row `firstRow` of the area
    size_t stride;  // bytes between rows
    int width, height;
    int checker;       // side of the alpha checkerboard squares, in pixels
    int firstRow = 0;  // the rows drawn: firstRow to firstRow + rows - 1 (-1: to the bottom)
    int rows = -1;
};

extern const uint8_t kBackground[3];  // outside a triangle, and empty atlas cells

inline void putPixel(uint8_t* rgb, const uint8_t colour[3]) {
    rgb[0] = colour[0];
    rgb[1] = colour[1];
    rgb[2] = colour[2];
}

// Scales the face over the whole target (v upwards, u to the right): nearest texel when
// enlarging, the average when shrinking.
void drawFace(const FaceTexels& face, const PixelDisplay& display, const DrawTarget& target);

}  // namespace vez::tools
