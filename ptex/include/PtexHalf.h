#ifndef PtexHalf_h
#define PtexHalf_h

// 16-bit float as stored in Ptex files, with the file format's conversion rules
// (float to half rounds ties away from zero; -0 becomes +0). Both directions go through
// tables filled when the library loads.

#include <string.h>

#include "PtexExports.h"
#include "PtexInt.h"
#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

struct PtexHalf {
    uint16_t bits;

    // Leaves bits uninitialised, as for a built-in type.
    PtexHalf() {}
    PtexHalf(float val) : bits(fromFloat(val)) {}
    PtexHalf(double val) : bits(fromFloat(float(val))) {}
    operator float() const { return toFloat(bits); }
    PtexHalf& operator=(float val) {
        bits = fromFloat(val);
        return *this;
    }

    static float toFloat(uint16_t h) {
        float f;
        memcpy(&f, &h2fTable[h], sizeof(f));
        return f;
    }

    static uint16_t fromFloat(float val) {
        if (val == 0) return 0;
        uint32_t b;
        memcpy(&b, &val, sizeof(b));
        // Normal halves come from the table of sign and exponent; the rest take the slow path.
        const uint16_t ret = f2hTable[(b >> 23) & 0x1ff];
        if (ret) return uint16_t(ret + (((b & 0x7fffff) + 0x1000) >> 13));
        return fromFloat_except(b);
    }

    // Float bits of every half.
    PTEXAPI static uint32_t h2fTable[65536];
    // By the float's sign and biased exponent: the half's sign and exponent bits, or 0 where
    // the half is not normal.
    PTEXAPI static uint16_t f2hTable[512];

private:
    PTEXAPI static uint16_t fromFloat_except(uint32_t val);
};

PTEX_NAMESPACE_END

using Ptex::PtexHalf;

#endif
