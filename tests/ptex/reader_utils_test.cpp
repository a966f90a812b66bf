// Element conversion, half floats, reductions, alpha and block encoding helpers.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "PtexUtils.h"
#include "float_bits.h"

using namespace Ptex;

namespace {

using vez::test::bits;
using vez::test::fromBits;

// Pins the exact results of the element helpers: half and float conversion, reductions, averaging,
// alpha scaling, difference coding, interleaving and the constant check. The tests share no state
// and work on small arrays whose answers can be checked by hand. Strides are passed in bytes,
// whatever the element type. Where the sign of zero, a NaN or the last bit matters, floats are
// compared through bits, because == cannot tell 0 from -0 and fails on NaN.
TEST(ReaderUtils, HalfToFloatToHalfKeepsEveryHalfButNegativeZero) {
    // The counter is 32 bits wide because a uint16_t could never reach 0x10000 and the loop would
    // not end. The range takes in infinities and NaNs, which must also come back unchanged.
    for (uint32_t h = 0; h < 0x10000; h++) {
        const float f = PtexHalf::toFloat(uint16_t(h));
        const uint16_t back = PtexHalf::fromFloat(f);
        if (h == 0x8000)
            EXPECT_EQ(back, 0u);
        else
            ASSERT_EQ(back, h) << "half 0x" << std::hex << h;
    }
}

TEST(ReaderUtils, FloatToHalfRoundingCases) {
    // Inputs are held as bit patterns so that NaN payloads and the sign of zero survive the table.
    // Halves just above 1 are 1/1024 apart, which makes 1 + 1/2048 a tie, and 65520 lies midway
    // between the largest finite half, 65504, and 65536.
    struct Case {
        uint32_t floatBits;
        uint16_t half;
    } cases[] = {
        {bits(1.0f), 0x3c00},
        {bits(1.0f + 1.0f / 2048), 0x3c01},  // tie rounds away from zero
        {bits(-(1.0f + 1.0f / 2048)), 0xbc01},
        {bits(65519.99f), 0x7bff},
        {bits(65520.0f), 0x7c00},        // carry into the exponent gives inf
        {bits(-0.0f), 0x0000},           // -0 becomes +0
        {bits(ldexpf(1, -25)), 0x0001},  // smallest denormal rounds up
        {bits(-1e-30f), 0x8000},         // tiny negative gives -0
        {0x7f800001u, 0x7c00},           // NaN with low payload becomes inf
        {0x7fc00000u, 0x7e00},
        {bits(1e10f), 0x7c00},
        {bits(-1e10f), 0xfc00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PtexHalf::fromFloat(fromBits(c.floatBits)), c.half)
            << "float bits 0x" << std::hex << c.floatBits;
    EXPECT_EQ(bits(PtexHalf::toFloat(0x8000)), 0x80000000u);
    EXPECT_EQ(PtexHalf::toFloat(0x0001), ldexpf(1, -24));
}

TEST(ReaderUtils, ConvertToFloatMultipliesByTheInverseConstant) {
    for (int x = 0; x < 256; x++) {
        uint8_t v = uint8_t(x);
        float f;
        ConvertToFloat(&f, &v, dt_uint8, 1);
        // Multiplying by the rounded inverse can differ in the last bit from dividing by 255, so
        // the expected value is built the same way and compared bit by bit.
        EXPECT_EQ(bits(f), bits(float(x) * OneValueInv(dt_uint8)));
    }
    EXPECT_EQ(bits(OneValueInv(dt_uint8)), 0x3b808081u);
    EXPECT_EQ(bits(OneValueInv(dt_uint16)), 0x37800080u);
    const uint16_t negzero = 0x8000;
    float f = -1;
    ConvertToFloat(&f, &negzero, dt_half, 1);
    // ConvertToFloat turns a half -0 into +0, unlike PtexHalf::toFloat, which keeps the sign.
    EXPECT_EQ(bits(f), 0u);
    const float nan = fromBits(0xffc12345u);
    ConvertToFloat(&f, &nan, dt_float, 1);
    // Float input passes through untouched, payload and sign of a NaN included.
    EXPECT_EQ(bits(f), 0xffc12345u);
}

TEST(ReaderUtils, ConvertFromFloatClampsAndRounds) {
    // Covers both clamps, rounding and NaN: 0.5 * 255 = 127.5 rounds up to 128, 3.49 rounds down
    // to 3, and NaN becomes 0.
    const float in[] = {-1.0f, 0.5f, 2.0f, NAN, 1.0f / 255 * 3.49f};
    uint8_t out[5];
    ConvertFromFloat(out, in, dt_uint8, 5);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 3);
}

TEST(ReaderUtils, ReductionsTruncateIntegersAndSumFloatsInOrder) {
    // 2x2 uint8, one channel: box, u-halving and v-halving.
    const uint8_t src[4] = {1, 2, 4, 8};
    uint8_t box, u[2], v[2];
    PtexUtils::reduce(src, 2, 2, 2, &box, 1, dt_uint8, 1);
    PtexUtils::reduceu(src, 2, 2, 2, u, 1, dt_uint8, 1);
    PtexUtils::reducev(src, 2, 2, 2, v, 2, dt_uint8, 1);
    EXPECT_EQ(box, 3);  // 15 / 4
    // Halving in u averages neighbours in a row, (1 + 2) / 2 = 1 and (4 + 8) / 2 = 6; halving in v
    // averages down a column, (1 + 4) / 2 = 2 and (2 + 8) / 2 = 5.
    EXPECT_EQ(u[0], 1);
    EXPECT_EQ(u[1], 6);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 5);

    // uint16 sums beyond 16 bits stay exact.
    const uint16_t big[4] = {65535, 65535, 65535, 65534};
    uint16_t b16;
    PtexUtils::reduce(big, 4, 2, 2, &b16, 2, dt_uint16, 1);
    // The sum is 262139, which needs more than 16 bits; a quarter of it is 65534.75, truncated.
    EXPECT_EQ(b16, 65534);

    // Triangle: three upright texels and the mirrored inverted one.
    const uint8_t tri[16] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
    uint8_t t[4];
    // For an output texel whose source block starts at (u, v), the fourth sample is s(3 - v, 3 -
    // u). The block at (2, 0) therefore takes s(3, 1), which is tri[7] = 28.
    PtexUtils::reduceTri(tri, 4, 4, 4, t, 2, dt_uint8, 1);
    // (0,0): a=s(0,0) b=s(1,0) c=s(0,1) d=s(3,3)
    EXPECT_EQ(t[0], (0 + 4 + 16 + 60) / 4);
    // (1,0): a=s(2,0) b=s(3,0) c=s(2,1) d=s(3,1)
    EXPECT_EQ(t[1], (8 + 12 + 24 + 28) / 4);
    // (0,1): a=s(0,2) b=s(1,2) c=s(0,3) d=s(1,3)
    EXPECT_EQ(t[2], (32 + 36 + 48 + 52) / 4);

    const float fsrc[4] = {1.0f, 2.0f, 3.0f, 5.0f};
    float fbox;
    PtexUtils::reduce(fsrc, 8, 2, 2, &fbox, 4, dt_float, 1);
    // Float results keep their fraction: 11 / 4.
    EXPECT_EQ(fbox, 2.75f);
}

TEST(ReaderUtils, AverageAccumulatesInFloatAndTruncates) {
    const uint8_t src[3 * 2] = {10, 200, 11, 201, 12, 255};  // 3 pixels, 2 channels
    uint8_t avg[2];
    PtexUtils::average(src, 6, 3, 1, avg, dt_uint8, 2);
    EXPECT_EQ(avg[0], 11);
    EXPECT_EQ(avg[1], 218);  // 656 / 3 = 218.67 truncated
}

TEST(ReaderUtils, AlphaMultiplyTouchesOnlyTheChannelsBeforeOrAfterAlpha) {
    struct Case {
        int alphachan;
        uint8_t in[4], out[4];
    } cases[] = {
        {3, {200, 100, 50, 128}, {100, 50, 25, 128}},
        {1, {200, 128, 50, 60}, {100, 128, 50, 60}},  // channels after alpha untouched
        {0, {128, 200, 100, 50}, {128, 100, 50, 25}},
    };
    for (const Case& c : cases) {
        uint8_t px[4];
        memcpy(px, c.in, 4);
        // Works in place, hence the copy. Products are truncated: 200 * 128 / 255 = 100.4 gives
        // 100. Alpha itself is never scaled, and with alpha in channel 1 only channel 0 is.
        PtexUtils::multalpha(px, 1, dt_uint8, 4, c.alphachan);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(px[i], c.out[i]) << "alpha " << c.alphachan << " channel " << i;
    }
    uint8_t zeroAlpha[2] = {77, 0};
    PtexUtils::divalpha(zeroAlpha, 1, dt_uint8, 2, 1);
    // Zero alpha leaves the colour as it was, since there is nothing to divide by.
    EXPECT_EQ(zeroAlpha[0], 77);
    uint8_t half[2] = {64, 128};
    PtexUtils::divalpha(half, 1, dt_uint8, 2, 1);
    EXPECT_EQ(half[0], 127);  // 64 * (255 / 128) = 127.5 truncated
}

TEST(ReaderUtils, DifferenceEncodingRunsAcrossPlanesAndRoundTrips) {
    std::vector<uint8_t> d = {10, 20, 5, 250, 3};
    PtexUtils::encodeDifference(d.data(), int(d.size()), dt_uint8);
    // Each byte becomes its difference from the one before, modulo 256: 5 - 20 = -15 is stored as
    // 241, and 3 - 250 = -247 as 9.
    EXPECT_EQ(d, (std::vector<uint8_t>{10, 10, 241, 245, 9}));
    PtexUtils::decodeDifference(d.data(), int(d.size()), dt_uint8);
    EXPECT_EQ(d, (std::vector<uint8_t>{10, 20, 5, 250, 3}));

    uint16_t w[3] = {1000, 10, 65535};
    // The size is in bytes, so three 16-bit values are 6.
    PtexUtils::encodeDifference(w, 6, dt_uint16);
    EXPECT_EQ(w[1], uint16_t(10 - 1000));
    PtexUtils::decodeDifference(w, 6, dt_uint16);
    EXPECT_EQ(w[0], 1000);
    EXPECT_EQ(w[1], 10);
    EXPECT_EQ(w[2], 65535);

    float f[2] = {1.5f, 2.5f};
    PtexUtils::encodeDifference(f, 8, dt_float);
    // Float data is left as it is by the difference coder.
    EXPECT_EQ(f[1], 2.5f);
}

TEST(ReaderUtils, InterleaveUndoesDeinterleaveWithStride) {
    // 2x2 pixels, 3 uint16 channels, source rows padded by 4 bytes.
    const int psize = 6, stride = 2 * psize + 4;
    std::vector<uint8_t> src(size_t(stride) * 2);
    // The 32 values run from 1 to 218 without repeating, so a byte copied from the wrong place
    // cannot match by chance.
    for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> planar(4 * size_t(psize));
    PtexUtils::deinterleave(src.data(), stride, 2, 2, planar.data(), 4, dt_uint16, 3);
    // Plane 0 starts with channel 0 of pixel (0,0) then (1,0).
    EXPECT_EQ(planar[0], src[0]);
    // A plane holds one channel's 2-byte values side by side, so byte 2 is channel 0 of the next
    // pixel, 6 bytes on in the source.
    EXPECT_EQ(planar[2], src[6]);
    std::vector<uint8_t> back(src.size(), 0);
    PtexUtils::interleave(planar.data(), 4, 2, 2, back.data(), stride, dt_uint16, 3);
    // Compares the 12 pixel bytes of each 16-byte row and skips the padding, which deinterleaving
    // does not carry over.
    for (int v = 0; v < 2; v++)
        for (int i = 0; i < 2 * psize; i++)
            EXPECT_EQ(back[size_t(v * stride + i)], src[size_t(v * stride + i)]);
}

TEST(ReaderUtils, IsConstantComparesBytesHonouringStride) {
    // Index 2 is padding and the 99 is the first texel of row 1, so two rows are not constant
    // while row 0 alone is.
    const float a[6] = {1, 1, 1, 99, 1, 1};  // stride 3 floats, 2 texels per row
    EXPECT_TRUE(PtexUtils::isConstant(a, 12, 2, 2, 4) == false);
    EXPECT_TRUE(PtexUtils::isConstant(a, 12, 2, 1, 4));
    // The two zeros are equal as floats but differ in the sign bit, so a byte comparison must tell
    // them apart.
    const float z[2] = {0.0f, -0.0f};
    EXPECT_FALSE(PtexUtils::isConstant(z, 8, 2, 1, 4));
}

}  // namespace
