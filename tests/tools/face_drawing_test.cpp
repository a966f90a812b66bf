// PixelDisplay: which channels make the colour and alpha, and how values become 8-bit pixels.

#include <gtest/gtest.h>

#include <PtexHalf.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/FaceDrawing.h"

using vez::tools::PixelDisplay;
using vez::tools::Rgba;

namespace {

std::vector<uint8_t> floats(std::vector<float> v) {
    std::vector<uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

struct ChannelCase {
    int channels, alpha;
    Rgba want;  // for the pixel 0.1, 0.2, 0.3, ... (alpha, where there is one, 0.5)
};

class ChannelMapping : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelMapping, TakesThePlugInsDefaultChannels) {
    const ChannelCase& c = GetParam();
    std::vector<float> px;
    for (int i = 0; i < c.channels; ++i) px.push_back(i == c.alpha ? 0.5f : 0.1f * float(i + 1));
    const PixelDisplay d(Ptex::dt_float, c.channels, c.alpha, 0.0f);
    const Rgba got = d.decode(floats(px).data());
    EXPECT_FLOAT_EQ(got.r, c.want.r);
    EXPECT_FLOAT_EQ(got.g, c.want.g);
    EXPECT_FLOAT_EQ(got.b, c.want.b);
    EXPECT_FLOAT_EQ(got.a, c.want.a);
}

// Colour channels the reader has not premultiplied (those after a non-first alpha channel)
// come out multiplied by alpha, like the rest.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ChannelMapping,
    ::testing::Values(ChannelCase{1, -1, {0.1f, 0.1f, 0.1f, 1}},       // grey
                      ChannelCase{2, -1, {0.1f, 0.1f, 0.1f, 1}},       // grey of channel 0
                      ChannelCase{2, 1, {0.1f, 0.1f, 0.1f, 0.5f}},     // grey + alpha
                      ChannelCase{2, 0, {0.2f, 0.2f, 0.2f, 0.5f}},     // alpha + grey
                      ChannelCase{3, -1, {0.1f, 0.2f, 0.3f, 1}},       // RGB
                      ChannelCase{3, 7, {0.1f, 0.2f, 0.3f, 1}},        // alpha out of range
                      ChannelCase{3, 2, {0, 0, 0, 0.5f}},              // no colour: black
                      ChannelCase{4, -1, {0.1f, 0.1f, 0.1f, 1}},       // grey of channel 0
                      ChannelCase{4, 3, {0.1f, 0.2f, 0.3f, 0.5f}},     // RGBA
                      ChannelCase{4, 0, {0.2f, 0.3f, 0.4f, 0.5f}},     // ARGB
                      ChannelCase{4, 1, {0, 0, 0, 0.5f}},              // black
                      ChannelCase{5, -1, {0.1f, 0.2f, 0.3f, 1}},       // the first three
                      ChannelCase{6, 1, {0.1f, 0.15f, 0.2f, 0.5f}}));  // 0, 2, 3

struct PixelCase {
    const char* name;
    Ptex::DataType type;
    std::vector<uint8_t> pixel;  // one channel (grey), stored
    float exposure;
    uint8_t want;
};

class PixelValues : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelValues, IntegersAsStoredFloatsExposedAndSrgbEncoded) {
    const PixelCase& c = GetParam();
    const PixelDisplay d(c.type, 1, -1, c.exposure);
    uint8_t rgb[3] = {1, 2, 3};
    d.composite(d.decode(c.pixel.data()), 0.8f, rgb);
    EXPECT_EQ(int(rgb[0]), int(c.want));
    EXPECT_EQ(int(rgb[1]), int(c.want));
    EXPECT_EQ(int(rgb[2]), int(c.want));
}

std::vector<uint8_t> half(float v) {
    const PtexHalf h(v);
    return {uint8_t(h.bits & 0xff), uint8_t(h.bits >> 8)};
}

INSTANTIATE_TEST_SUITE_P(
    Types, PixelValues,
    ::testing::Values(PixelCase{"uint8", Ptex::dt_uint8, {128}, 0, 128},
                      PixelCase{"uint8_exposure_ignored", Ptex::dt_uint8, {128}, 3, 128},
                      PixelCase{"uint16", Ptex::dt_uint16, {0x80, 0x80}, 0, 128},
                      PixelCase{"float_quarter", Ptex::dt_float, floats({0.25f}), 0, 137},
                      PixelCase{"float_plus_one_ev", Ptex::dt_float, floats({0.25f}), 1, 188},
                      PixelCase{"float_plus_two_ev", Ptex::dt_float, floats({0.25f}), 2, 255},
                      PixelCase{"float_over_white", Ptex::dt_float, floats({4.0f}), 0, 255},
                      PixelCase{"float_negative", Ptex::dt_float, floats({-1.0f}), 0, 0},
                      PixelCase{"float_nan", Ptex::dt_float, floats({NAN}), 0, 0},
                      PixelCase{"float_infinity", Ptex::dt_float, floats({INFINITY}), 0, 255},
                      PixelCase{"half_quarter", Ptex::dt_half, half(0.25f), 0, 137},
                      PixelCase{"half_minus_two_ev", Ptex::dt_half, half(1.0f), -2, 137}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PixelDisplay, AlphaShowsTheBackgroundInTheDataSpace) {
    // uint8 grey + alpha: half-transparent black over 0.8 is 0.4 as stored.
    const PixelDisplay ints(Ptex::dt_uint8, 2, 1, 0);
    const uint8_t clear[2] = {0, 0}, half[2] = {0, 128};
    uint8_t rgb[3];
    ints.composite(ints.decode(clear), 0.8f, rgb);
    EXPECT_EQ(int(rgb[0]), 204);
    ints.composite(ints.decode(half), 0.8f, rgb);
    EXPECT_EQ(int(rgb[0]), 102);
    // Float: the background is mixed as linear light, so half of 0.8 shown is not 0.4 shown.
    const PixelDisplay lin(Ptex::dt_float, 2, 1, 0);
    lin.composite(lin.decode(floats({0, 0}).data()), 0.8f, rgb);
    EXPECT_EQ(int(rgb[0]), 204);
    lin.composite(lin.decode(floats({0, 0.5f}).data()), 0.8f, rgb);
    EXPECT_EQ(int(rgb[0]), 149);  // sRGB of half of 0.6038 linear, not 102
}

}  // namespace
