#ifndef PtexConvert_h
#define PtexConvert_h

// Element conversions shared by the reader, the writer and the filters: stored value to
// normalised float and back, and raw element access (integers unscaled, half exact).

#include <string.h>

#include <PtexHalf.h>
#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

// Element access through memcpy: buffers and strides need not be aligned.
template <typename T>
inline T load(const void* p) {
    T x;
    memcpy(&x, p, sizeof(T));
    return x;
}
template <typename T>
inline void save(void* p, T x) {
    memcpy(p, &x, sizeof(T));
}

// Stored value -> normalised float and back (the public ConvertToFloat / ConvertFromFloat).
void convertToFloat(float* dst, const void* src, DataType dt, int numChannels);
void convertFromFloat(void* dst, const float* src, DataType dt, int numChannels);

// Element i of src as its raw float value (integers unscaled, half exact).
inline float rawToFloat(const void* src, DataType dt, int i) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    switch (dt) {
        case dt_uint8:
            return float(s[i]);
        case dt_uint16: {
            uint16_t x;
            memcpy(&x, s + 2 * i, 2);
            return float(x);
        }
        case dt_half: {
            uint16_t x;
            memcpy(&x, s + 2 * i, 2);
            return PtexHalf::toFloat(x);
        }
        case dt_float: {
            float x;
            memcpy(&x, s + 4 * i, 4);
            return x;
        }
    }
    return 0;
}

// Truncation toward zero, kept inside [0, maxv] (NaN gives 0), so damaged data never
// overflows a cast.
template <typename T>
inline T truncStore(float value, float maxv) {
    value = 0 < value ? value : 0.0f;
    return T(value < maxv ? value : maxv);
}

}  // namespace PtexUtils
PTEX_NAMESPACE_END

#endif
