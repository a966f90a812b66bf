#include "tools/FaceDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vez::tools {

const uint8_t kBackground[3] = {38, 38, 42};

namespace {

// The sRGB transfer curve, which is a straight line near black and a power curve above it;
// linearToSrgb is its inverse.
float srgbToLinear(float s) {
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

uint8_t toByte(float v) {
    // Adding one half before truncation rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Source index ranges [lo, hi) per target index along one axis of `src` texels over `dst`
// pixels: the nearest texel when enlarging, the texels under the pixel when shrinking.
void spans(int src, int dst, std::vector<int>& lo, std::vector<int>& hi) {
    lo.resize(size_t(dst));
    hi.resize(size_t(dst));
    for (int d = 0; d < dst; ++d) {
        if (src <= dst) {
            // Samples at the pixel centre, (d + 0.5) * src / dst, in integers: 2 texels over 4
            // pixels give the indices 0, 0, 1, 1.
            lo[d] = int((int64_t(2 * d + 1) * src) / (2 * int64_t(dst)));
            hi[d] = lo[d] + 1;
        } else {
            lo[d] = int(int64_t(d) * src / dst);
            // Each range starts where the previous one ended, so no texel is skipped or counted
            // twice: 5 texels over 2 pixels give [0, 2) and [2, 5).
            hi[d] = std::max(lo[d] + 1, int(int64_t(d + 1) * src / dst));
        }
    }
}

}  // namespace

PixelDisplay::PixelDisplay(Ptex::DataType type, int channels, int alphaChannel, float exposure)
    : type_(type),
      channels_(channels),
      alpha_(alphaChannel >= 0 && alphaChannel < channels ? alphaChannel : -1),
      pixelSize_(Ptex::DataSize(type) * channels),
      linear_(type == Ptex::dt_half || type == Ptex::dt_float),
      scale_(linear_ ? std::exp2(exposure) : 1.0f) {
    const int n = channels, a = alpha_;
    auto set = [this](int r, int g, int b) {
        rgb_[0] = r;
        rgb_[1] = g;
        rgb_[2] = b;
    };
    if (n >= 5) {
        int k = 0;
        for (int c = 0; c < n && k < 3; ++c)
            if (c != a) rgb_[k++] = c;
    } else if (a < 0) {
        if (n == 3)
            set(0, 1, 2);
        else
            set(0, 0, 0);
    } else if (n == 4 && a == 0) {
        set(1, 2, 3);
    } else if (n == 4 && a == 3) {
        set(0, 1, 2);
    } else if (n == 2) {
        set(1 - a, 1 - a, 1 - a);
    }
    // The reader premultiplies the channels before the alpha channel, or all after it when
    // alpha is first; any other colour channel is multiplied here.
    for (int k = 0; k < 3; ++k)
        premultiplied_[k] = a < 0 || rgb_[k] < 0 || (a == 0 ? rgb_[k] > 0 : rgb_[k] < a);
}

float PixelDisplay::channel(const uint8_t* pixel, int c) const {
    float v = 0;
    Ptex::ConvertToFloat(&v, pixel + c * Ptex::DataSize(type_), type_, 1);
    if (std::isnan(v)) return 0;
    return std::clamp(v, -1e30f, 1e30f);
}

Rgba PixelDisplay::decode(const uint8_t* pixel) const {
    Rgba out;
    if (alpha_ >= 0) out.a = std::clamp(channel(pixel, alpha_), 0.0f, 1.0f);
    float* rgb[3] = {&out.r, &out.g, &out.b};
    for (int k = 0; k < 3; ++k) {
        if (rgb_[k] < 0) continue;
        float v = channel(pixel, rgb_[k]) * scale_;
        if (!premultiplied_[k]) v *= out.a;
        *rgb[k] = v;
    }
    return out;
}

void PixelDisplay::composite(const Rgba& c, float background, uint8_t* rgb) const {
    const float rest = 1.0f - c.a;
    const float bg = linear_ ? srgbToLinear(background) : background;
    const float v[3] = {c.r + rest * bg, c.g + rest * bg, c.b + rest * bg};
    for (int k = 0; k < 3; ++k)
        rgb[k] = toByte(linear_ ? linearToSrgb(std::max(v[k], 0.0f)) : v[k]);
}

namespace {

// The two colours (over either checkerboard grey) of each texel, worked out on first use: an
// enlarged face shows every texel in many pixels.
class TexelColours {
public:
    TexelColours(const FaceTexels& face, const PixelDisplay& display, bool keep)
        : face_(face), display_(display), psize_(size_t(display.pixelSize())) {
        if (keep) colours_.assign(size_t(face.width) * size_t(face.height) * 7, 0);
    }
    const uint8_t* texel(int u, int v) const {
        return face_.data + (size_t(v) * size_t(face_.width) + size_t(u)) * psize_;
    }
    void put(int u, int v, int checker, uint8_t* rgb) {
        const float bg = checker ? 0.6f : 0.8f;
        if (colours_.empty()) return display_.composite(display_.decode(texel(u, v)), bg, rgb);
        uint8_t* c = &colours_[(size_t(v) * size_t(face_.width) + size_t(u)) * 7];
        if (!c[6]) {
            const Rgba value = display_.decode(texel(u, v));
            display_.composite(value, 0.8f, c);
            display_.composite(value, 0.6f, c + 3);
            c[6] = 1;
        }
        putPixel(rgb, c + 3 * checker);
    }

private:
    const FaceTexels& face_;
    const PixelDisplay& display_;
    size_t psize_;
    std::vector<uint8_t> colours_;  // rgb over light, rgb over dark, done
};

void add(Rgba& to, const Rgba& c) {
    to.r += c.r;
    to.g += c.g;
    to.b += c.b;
    to.a += c.a;
}

// Scaling alpha along with the colours is right because they are premultiplied; transparent texels
// then add no colour of their own to an average.
Rgba scaled(const Rgba& c, float w) {
    return Rgba{c.r * w, c.g * w, c.b * w, c.a * w};
}

}  // namespace

void drawFace(const FaceTexels& face, const PixelDisplay& display, const DrawTarget& target) {
    const int y0 = std::max(0, target.firstRow);
    const int y1 = target.rows < 0 ? target.height : std::min(target.height, y0 + target.rows);
    auto at = [&](int x, int y) {
        return target.rgb + size_t(y - y0) * target.stride + size_t(x) * 3;
    };
    const int cell = std::max(1, target.checker);
    auto checker = [cell](int x, int y) { return (x / cell + y / cell) & 1; };
    const bool enlarged = face.width <= target.width && face.height <= target.height;
    const int64_t texels = int64_t(face.width) * face.height;
    TexelColours colours(
        face, display,
        enlarged && texels <= (1 << 20) && texels < int64_t(target.width) * target.height);
    // A triangle face of unequal sides has no texel triangles (a file can hold one, the
    // reader returns it as stored): it is drawn as its grid of slots, like a quad.
    if (face.triangle && face.width == face.height) {
        // The face's n x n slots hold the upright texel triangles of the lower-left half and,
        // mirrored across the anti-diagonal, the inverted ones.
        const int n = face.width;
        const int size = std::min(target.width, target.height);
        for (int y = y0; y < std::min(y1, size); ++y)
            for (int x = 0; x < size; ++x) {
                if (x > y) {
                    putPixel(at(x, y), kBackground);
                    continue;
                }
                const float s = (float(x) + 0.5f) * float(n) / float(size);
                const float t = (float(size - y) - 0.5f) * float(n) / float(size);
                const int i = std::min(int(s), n - 1), j = std::min(int(t), n - 1);
                if ((s - float(i)) + (t - float(j)) <= 1.0f)
                    colours.put(i, j, checker(x, y), at(x, y));
                else
                    colours.put(n - 1 - j, n - 1 - i, checker(x, y), at(x, y));
            }
        return;
    }
    std::vector<int> ulo, uhi, vlo, vhi;
    spans(face.width, target.width, ulo, uhi);
    spans(face.height, target.height, vlo, vhi);
    if (enlarged) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < target.width; ++x)
                colours.put(ulo[x], vlo[target.height - 1 - y], checker(x, y), at(x, y));
        return;
    }
    // Shrinking on some axis: each source row is averaged along u once (per distinct span of
    // texels: enlarging along u repeats a span), then rows along v.
    std::vector<int> spanOf(size_t(target.width)), slo, shi;
    for (int x = 0; x < target.width; ++x) {
        if (x == 0 || ulo[x] != ulo[x - 1] || uhi[x] != uhi[x - 1]) {
            slo.push_back(ulo[x]);
            shi.push_back(uhi[x]);
        }
        spanOf[x] = int(slo.size()) - 1;
    }
    std::vector<Rgba> rowMean(slo.size()), sum(slo.size());
    int meanOf = -1;
    for (int y = y0; y < y1; ++y) {
        const int row = target.height - 1 - y;  // v grows upwards
        std::fill(sum.begin(), sum.end(), Rgba{0, 0, 0, 0});
        for (int v = vlo[row]; v < vhi[row]; ++v) {
            if (v != meanOf) {
                for (size_t k = 0; k < slo.size(); ++k) {
                    Rgba m{0, 0, 0, 0};
                    for (int u = slo[k]; u < shi[k]; ++u)
                        add(m, display.decode(colours.texel(u, v)));
                    rowMean[k] = scaled(m, 1.0f / float(shi[k] - slo[k]));
                }
                meanOf = v;
            }
            for (size_t k = 0; k < slo.size(); ++k) add(sum[k], rowMean[k]);
        }
        const float w = 1.0f / float(vhi[row] - vlo[row]);
        for (int x = 0; x < target.width; ++x)
            display.composite(scaled(sum[size_t(spanOf[x])], w), checker(x, y) ? 0.6f : 0.8f,
                              at(x, y));
    }
}

}  // namespace vez::tools
