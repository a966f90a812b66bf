// The half-float tables and the float-to-half cases they do not cover.

#include <PtexHalf.h>

#include <math.h>

PTEX_NAMESPACE_BEGIN

uint16_t PtexHalf::fromFloat_except(uint32_t i) {
    const uint32_t s = (i >> 16) & 0x8000, e = (i >> 23) & 0xff, m = i & 0x7fffff;
    if (e <= 112) {
        // Below the smallest normal half (float denormals too): rounded in double.
        float f;
        memcpy(&f, &i, sizeof(f));
        return uint16_t(s | uint32_t(int(fabs(double(f)) * 16777216.0 + 0.5)));
    }
    if (e == 255) return uint16_t(s | 0x7c00 | (m >> 13));  // inf, NaN
    return uint16_t(s | 0x7c00);                            // overflow
}

namespace {

// The float bits of a half, as a constant expression: the tables are data in the library,
// with nothing to run at start-up.
constexpr uint32_t halfToFloatBits(uint32_t h) {
    const uint32_t s = (h & 0x8000) << 16, e = (h >> 10) & 0x1f, m = h & 0x3ff;
    if (e == 31) return s | 0x7f800000u | (m << 13);
    if (e > 0) return s | ((e + 112) << 23) | (m << 13);
    if (m == 0) return s;
    // A denormal, m * 2^-24: normalised, so that its top bit becomes the hidden one.
    int top = 9;
    while (!(m >> top)) top--;
    return s | (uint32_t(top + 103) << 23) | ((m << (23 - top)) & 0x7fffff);
}

constexpr uint16_t floatExponentToHalf(uint32_t i) {
    const uint32_t e = i & 0xff, s = (i & 0x100) << 7;
    return e >= 113 && e <= 142 ? uint16_t(s | ((e - 112) << 10)) : 0;
}

}  // namespace

// Each macro lists 4 times as many entries as the one before.
#define VEZ_H1(f, i) f(i)
#define VEZ_H4(f, i) VEZ_H1(f, i), VEZ_H1(f, i + 1), VEZ_H1(f, i + 2), VEZ_H1(f, i + 3)
#define VEZ_H16(f, i) VEZ_H4(f, i), VEZ_H4(f, i + 4), VEZ_H4(f, i + 8), VEZ_H4(f, i + 12)
#define VEZ_H64(f, i) VEZ_H16(f, i), VEZ_H16(f, i + 16), VEZ_H16(f, i + 32), VEZ_H16(f, i + 48)
#define VEZ_H256(f, i) VEZ_H64(f, i), VEZ_H64(f, i + 64), VEZ_H64(f, i + 128), VEZ_H64(f, i + 192)
#define VEZ_H1024(f, i) \
    VEZ_H256(f, i), VEZ_H256(f, i + 256), VEZ_H256(f, i + 512), VEZ_H256(f, i + 768)
#define VEZ_H4096(f, i) \
    VEZ_H1024(f, i), VEZ_H1024(f, i + 1024), VEZ_H1024(f, i + 2048), VEZ_H1024(f, i + 3072)
#define VEZ_H16384(f, i) \
    VEZ_H4096(f, i), VEZ_H4096(f, i + 4096), VEZ_H4096(f, i + 8192), VEZ_H4096(f, i + 12288)

uint32_t PtexHalf::h2fTable[65536] = {
    VEZ_H16384(halfToFloatBits, 0u), VEZ_H16384(halfToFloatBits, 16384u),
    VEZ_H16384(halfToFloatBits, 32768u), VEZ_H16384(halfToFloatBits, 49152u)};
uint16_t PtexHalf::f2hTable[512] = {VEZ_H256(floatExponentToHalf, 0u),
                                    VEZ_H256(floatExponentToHalf, 256u)};

PTEX_NAMESPACE_END
