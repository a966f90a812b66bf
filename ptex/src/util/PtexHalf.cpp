// The half-float tables and the float-to-half cases they do not cover.

#include <PtexHalf.h>

#include <math.h>

PTEX_NAMESPACE_BEGIN

uint32_t PtexHalf::h2fTable[65536];
uint16_t PtexHalf::f2hTable[512];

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

uint32_t halfToFloatBits(uint32_t h) {
    const uint32_t s = (h & 0x8000) << 16, e = (h >> 10) & 0x1f, m = h & 0x3ff;
    if (e == 31) return s | 0x7f800000u | (m << 13);
    if (e > 0) return s | ((e + 112) << 23) | (m << 13);
    // Denormal (or zero): m * 2^-24 exactly.
    const float f = float(m) * (1.0f / 16777216.0f);
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return s | b;
}

// Filled before any other static object of a program that links the library is built.
struct TableInit {
    TableInit() {
        for (uint32_t h = 0; h < 65536; h++) PtexHalf::h2fTable[h] = halfToFloatBits(h);
        for (uint32_t i = 0; i < 512; i++) {
            const uint32_t e = i & 0xff, s = (i & 0x100) << 7;
            PtexHalf::f2hTable[i] = e >= 113 && e <= 142 ? uint16_t(s | ((e - 112) << 10)) : 0;
        }
    }
};
__attribute__((init_priority(101))) TableInit tableInit;

}  // namespace

PTEX_NAMESPACE_END
