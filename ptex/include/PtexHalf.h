#ifndef PtexHalf_h
#define PtexHalf_h

// 16-bit float as stored in Ptex files, with the file format's conversion rules
// (float to half rounds ties away from zero; -0 becomes +0).

#include <math.h>
#include <string.h>

#include "PtexExports.h"
#include "PtexInt.h"
#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

struct PtexHalf {
    uint16_t bits;

    PtexHalf() : bits(0) {}
    PtexHalf(float val) : bits(fromFloat(val)) {}
    PtexHalf(double val) : bits(fromFloat(float(val))) {}
    operator float() const { return toFloat(bits); }
    PtexHalf& operator=(float val) {
        bits = fromFloat(val);
        return *this;
    }

    static float toFloat(uint16_t h) {
        const uint32_t s = uint32_t(h & 0x8000) << 16, e = (h >> 10) & 0x1f, m = h & 0x3ff;
        if (e == 0) {
            const float f = float(m) * (1.0f / 16777216.0f);
            return s ? -f : f;
        }
        const uint32_t b =
            e == 31 ? (s | 0x7f800000u | (m << 13)) : (s | ((e + 112) << 23) | (m << 13));
        float f;
        memcpy(&f, &b, 4);
        return f;
    }

    static uint16_t fromFloat(float f) {
        if (f == 0.0f) return 0;
        uint32_t b;
        memcpy(&b, &f, 4);
        const uint32_t s = (b >> 16) & 0x8000, e = (b >> 23) & 0xff, m = b & 0x7fffff;
        if (e >= 113 && e <= 142) return uint16_t((s | ((e - 112) << 10)) + ((m + 0x1000) >> 13));
        if (e <= 112) return uint16_t(s | uint32_t(int(fabs(double(f)) * 16777216.0 + 0.5)));
        if (e == 255) return uint16_t(s | 0x7c00 | (m >> 13));
        return uint16_t(s | 0x7c00);
    }
};

PTEX_NAMESPACE_END

using Ptex::PtexHalf;

#endif
