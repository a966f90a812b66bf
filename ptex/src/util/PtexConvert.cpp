/*
 * Converts a run of channel values between the four stored types and float. Integers map to the
 * range 0 to 1 and are clamped on the way back, while half and float values keep their range.
 * Integer and half elements are accessed through memcpy helpers, so stored data need not be
 * aligned.
 */
#include "util/PtexConvert.h"

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

namespace {

// "If x > 0 keep x else 0, then if that < 1 keep it else 1": NaN gives 0, -0 gives +0.
inline float clamp01(float x) {
    // A comparison with NaN is false, which is what sends it to 0. The integer casts below rely on
    // this, since converting NaN or an out-of-range float to int is undefined.
    x = x > 0 ? x : 0.0f;
    return x < 1 ? x : 1.0f;
}

}  // namespace

void convertToFloat(float* dst, const void* src, DataType dt, int numChannels) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    switch (dt) {
        case dt_uint8: {
            const float scale = OneValueInv(dt_uint8);
            for (int i = 0; i < numChannels; i++) dst[i] = float(s[i]) * scale;
            break;
        }
        case dt_uint16: {
            const float scale = OneValueInv(dt_uint16);
            for (int i = 0; i < numChannels; i++) dst[i] = float(load<uint16_t>(s + 2 * i)) * scale;
            break;
        }
        case dt_half:
            // Adding +0 turns -0 into +0 and leaves other numbers unchanged.
            for (int i = 0; i < numChannels; i++)
                dst[i] = PtexHalf::toFloat(load<uint16_t>(s + 2 * i)) * 1.0f + 0.0f;
            break;
        case dt_float:
            // A negative count would become a huge size_t.
            if (numChannels > 0) memcpy(dst, src, size_t(numChannels) * 4);
            break;
    }
}

void convertFromFloat(void* dst, const float* src, DataType dt, int numChannels) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    switch (dt) {
        case dt_uint8:
            // Adding 0.5 before truncating rounds to nearest: 0.5 gives 128, and 1 gives 255.5,
            // stored as 255.
            for (int i = 0; i < numChannels; i++)
                d[i] = uint8_t(int(clamp01(src[i]) * 255.0f + 0.5f));
            break;
        case dt_uint16:
            for (int i = 0; i < numChannels; i++)
                save<uint16_t>(d + 2 * i, uint16_t(int(clamp01(src[i]) * 65535.0f + 0.5f)));
            break;
        case dt_half:
            // No clamp here, so negative values and values above 1 survive.
            for (int i = 0; i < numChannels; i++)
                save<uint16_t>(d + 2 * i, PtexHalf::fromFloat(src[i] * 1.0f + 0.0f));
            break;
        case dt_float:
            if (numChannels > 0) memcpy(dst, src, size_t(numChannels) * 4);
            break;
    }
}

}  // namespace PtexUtils

void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels) {
    PtexUtils::convertToFloat(dst, src, dt, numChannels);
}

void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels) {
    PtexUtils::convertFromFloat(dst, src, dt, numChannels);
}

PTEX_NAMESPACE_END
