/*
 * Converts texel elements between stored types and float, copies and compares blocks of pixels,
 * halves them for mipmaps, and applies the alpha and difference coding that go with them. The
 * functions keep no state: each works on caller-owned buffers described by byte strides, a data
 * type and a channel count. Two numeric scales run side by side: convertToFloat and
 * convertFromFloat use normalised values, while rawToFloat and storeRaw keep the stored units,
 * which average and the alpha functions compute in. The reductions share halve and storeMean,
 * except that reduceTri picks its own four texels for triangle faces.
 */
#include "PtexUtils.h"

#include <PtexHalf.h>

#include <math.h>
#include <string.h>

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

float halfToFloat(uint16_t h) {
    return PtexHalf::toFloat(h);
}

uint16_t floatToHalf(float f) {
    return PtexHalf::fromFloat(f);
}

void convertToFloat(float* dst, const void* src, DataType dt, int numChannels) {
    switch (dt) {
        // Integer types are divided by their largest value, so a uint8 of 255 becomes 1 and 51
        // becomes about 0.2. Half and float pass through unscaled and may lie outside 0 to 1.
        case dt_uint8: {
            const uint8_t* s = static_cast<const uint8_t*>(src);
            const float scale = OneValueInv(dt_uint8);
            for (int i = 0; i < numChannels; i++) dst[i] = float(s[i]) * scale;
            break;
        }
        case dt_uint16: {
            const uint8_t* s = static_cast<const uint8_t*>(src);
            const float scale = OneValueInv(dt_uint16);
            for (int i = 0; i < numChannels; i++) {
                uint16_t x;
                // The element goes through memcpy because src is only known as bytes and may not
                // be aligned for a 16-bit load.
                memcpy(&x, s + 2 * i, 2);
                dst[i] = float(x) * scale;
            }
            break;
        }
        case dt_half: {
            const uint8_t* s = static_cast<const uint8_t*>(src);
            for (int i = 0; i < numChannels; i++) {
                uint16_t x;
                memcpy(&x, s + 2 * i, 2);
                // Adding positive zero turns a stored negative zero into positive zero; other
                // finite values come through unchanged.
                dst[i] = halfToFloat(x) * 1.0f + 0.0f;
            }
            break;
        }
        case dt_float:
            memcpy(dst, src, size_t(numChannels) * 4);
            break;
    }
}

// Both comparisons are written so that a NaN fails the first one and comes out as 0, which keeps
// the integer casts in convertFromFloat within range.
static float clamp01(float x) {
    x = x > 0 ? x : 0.0f;
    return x < 1 ? x : 1.0f;
}

void convertFromFloat(void* dst, const float* src, DataType dt, int numChannels) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    switch (dt) {
        // Integers are rounded to nearest after clamping: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
        // 255.5, which the cast cuts to 255. This differs from storeRaw, which truncates and
        // expects unscaled values.
        case dt_uint8:
            for (int i = 0; i < numChannels; i++)
                d[i] = uint8_t(int(clamp01(src[i]) * 255.0f + 0.5f));
            break;
        case dt_uint16:
            for (int i = 0; i < numChannels; i++) {
                uint16_t x = uint16_t(int(clamp01(src[i]) * 65535.0f + 0.5f));
                memcpy(d + 2 * i, &x, 2);
            }
            break;
        case dt_half:
            for (int i = 0; i < numChannels; i++) {
                // As in convertToFloat, the sum with zero stores a negative zero as positive zero.
                // No clamping is done, so values above 1 and below 0 are kept.
                uint16_t x = floatToHalf(src[i] * 1.0f + 0.0f);
                memcpy(d + 2 * i, &x, 2);
            }
            break;
        case dt_float:
            memcpy(dst, src, size_t(numChannels) * 4);
            break;
    }
}

// The index i counts elements, not bytes or pixels, so callers either pass a channel number with a
// pixel pointer or a pointer to the element itself with i = 0.
float rawToFloat(const void* src, DataType dt, int i) {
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
            return halfToFloat(x);
        }
        case dt_float: {
            float x;
            memcpy(&x, s + 4 * i, 4);
            return x;
        }
    }
    return 0;
}

// Truncation toward zero, kept inside the type's range (damaged data never overflows a cast).
template <typename T>
static T truncStore(float value, float maxv) {
    // Written as a negated test so that NaN, as well as zero and negative values, is stored as 0.
    if (!(value > 0)) return 0;
    if (value >= maxv) return T(maxv);
    return T(value);
}

void storeRaw(void* dst, DataType dt, int i, float value) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    switch (dt) {
        case dt_uint8:
            d[i] = truncStore<uint8_t>(value, 255.0f);
            break;
        case dt_uint16: {
            uint16_t x = truncStore<uint16_t>(value, 65535.0f);
            memcpy(d + 2 * i, &x, 2);
            break;
        }
        case dt_half: {
            uint16_t x = floatToHalf(value);
            memcpy(d + 2 * i, &x, 2);
            break;
        }
        case dt_float:
            memcpy(d + 4 * i, &value, 4);
            break;
    }
}

// The comparison is on bytes, so for float data 0.0 and -0.0 count as different pixels. The scan
// stops at the first mismatch, and row 0 starts at its second pixel because the first is the
// reference.
bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize) {
    const uint8_t* p0 = static_cast<const uint8_t*>(data);
    const int rowlen = ures * pixelSize;
    for (int v = 0; v < vres; v++) {
        const uint8_t* row = p0 + ptrdiff_t(v) * stride;
        for (int off = (v == 0 ? pixelSize : 0); off < rowlen; off += pixelSize)
            if (memcmp(row + off, p0, size_t(pixelSize)) != 0) return false;
    }
    return true;
}

void copy(const void* src, int sstride, void* dst, int dstride, int nrows, int rowlen) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // When both sides are packed the rows form one run and a single memcpy does the work.
    // Otherwise the bytes between rowlen and the stride are neither read nor written. The two
    // buffers must not overlap in either case.
    if (sstride == rowlen && dstride == rowlen) {
        memcpy(d, s, size_t(rowlen) * size_t(nrows));
        return;
    }
    for (int i = 0; i < nrows; i++)
        memcpy(d + ptrdiff_t(i) * dstride, s + ptrdiff_t(i) * sstride, size_t(rowlen));
}

void fill(const void* pixel, void* dst, int dstride, int ures, int vres, int pixelSize) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int v = 0; v < vres; v++) {
        uint8_t* row = d + ptrdiff_t(v) * dstride;
        for (int u = 0; u < ures; u++) memcpy(row + u * pixelSize, pixel, size_t(pixelSize));
    }
}

namespace {

// Copies between planar and interleaved layouts with element copies of a fixed size, so the
// loops compile to plain loads and stores.
template <typename T, bool ToInterleaved>
void planarCopy(uint8_t* planar, uint8_t* pixels, int stride, int ures, int vres, int nchannels) {
    // The planar pointer just runs forward through both inner loops, while the interleaved
    // position is computed from c, v and u. For three uint16 channels psize is 6, so channel 2 of
    // texel (1, 0) sits at byte 4 + 6 = 10 of the row.
    const size_t psize = sizeof(T) * size_t(nchannels);
    for (int c = 0; c < nchannels; c++) {
        for (int v = 0; v < vres; v++) {
            uint8_t* row = pixels + ptrdiff_t(v) * stride + c * int(sizeof(T));
            for (int u = 0; u < ures; u++, planar += sizeof(T)) {
                if (ToInterleaved)
                    memcpy(row + size_t(u) * psize, planar, sizeof(T));
                else
                    memcpy(planar, row + size_t(u) * psize, sizeof(T));
            }
        }
    }
}

// Only the element width matters for moving bytes, so uint16 and half share the 2-byte copy and
// float goes through the 4-byte default.
template <bool ToInterleaved>
void planarCopy(uint8_t* planar, uint8_t* pixels, int stride, int ures, int vres, DataType dt,
                int nchannels) {
    switch (DataSize(dt)) {
        case 1:
            planarCopy<uint8_t, ToInterleaved>(planar, pixels, stride, ures, vres, nchannels);
            break;
        case 2:
            planarCopy<uint16_t, ToInterleaved>(planar, pixels, stride, ures, vres, nchannels);
            break;
        default:
            planarCopy<uint32_t, ToInterleaved>(planar, pixels, stride, ures, vres, nchannels);
            break;
    }
}

}  // namespace

void interleave(const void* planar, int ures, int vres, void* dst, int dstride, DataType dt,
                int nchannels) {
    // The const_cast only serves the shared signature: with ToInterleaved true the planar side is
    // read and never written. In deinterleave the roles are swapped and the pixel side is the one
    // only read.
    planarCopy<true>(static_cast<uint8_t*>(const_cast<void*>(planar)), static_cast<uint8_t*>(dst),
                     dstride, ures, vres, dt, nchannels);
}

void deinterleave(const void* src, int sstride, int ures, int vres, void* planar, DataType dt,
                  int nchannels) {
    planarCopy<false>(static_cast<uint8_t*>(planar), static_cast<uint8_t*>(const_cast<void*>(src)),
                      sstride, ures, vres, dt, nchannels);
}

// Each element is replaced by its difference from the one before, modulo the type's range: the
// bytes 10, 12, 11 become 10, 2, 255. The original value has to be held in prev, since p[i] is
// overwritten before the next step needs it. The run is not restarted at rows or channels.
void encodeDifference(void* data, int size, DataType dt) {
    if (dt == dt_uint8) {
        uint8_t* p = static_cast<uint8_t*>(data);
        uint8_t prev = 0;
        for (int i = 0; i < size; i++) {
            uint8_t cur = p[i];
            p[i] = uint8_t(cur - prev);
            prev = cur;
        }
    } else if (dt == dt_uint16) {
        uint8_t* p = static_cast<uint8_t*>(data);
        uint16_t prev = 0;
        // The bound i + 1 < size leaves a trailing odd byte untouched, and decodeDifference uses
        // the same bound, so the two stay inverses for such a size.
        for (int i = 0; i + 1 < size; i += 2) {
            uint16_t cur;
            memcpy(&cur, p + i, 2);
            uint16_t out = uint16_t(cur - prev);
            memcpy(p + i, &out, 2);
            prev = cur;
        }
    }
}

// Undoes encodeDifference with a running sum: 10, 2, 255 gives 10, 12, and 267 modulo 256 = 11.
// Here prev carries the decoded value, not the stored one.
void decodeDifference(void* data, int size, DataType dt) {
    if (dt == dt_uint8) {
        uint8_t* p = static_cast<uint8_t*>(data);
        uint8_t prev = 0;
        for (int i = 0; i < size; i++) prev = p[i] = uint8_t(p[i] + prev);
    } else if (dt == dt_uint16) {
        uint8_t* p = static_cast<uint8_t*>(data);
        uint16_t prev = 0;
        for (int i = 0; i + 1 < size; i += 2) {
            uint16_t cur;
            memcpy(&cur, p + i, 2);
            prev = uint16_t(cur + prev);
            memcpy(p + i, &prev, 2);
        }
    }
}

namespace {

template <typename T>
inline T load(const uint8_t* p) {
    T x;
    memcpy(&x, p, sizeof(T));
    return x;
}
template <typename T>
inline void save(uint8_t* p, T x) {
    memcpy(p, &x, sizeof(T));
}

// Sum of n elements divided by n (n = 2 or 4) stored by type.
inline void storeMean(uint8_t* d, DataType dt, const uint8_t* const* s, int n) {
    // Integer means are truncated by the shift, so 1 and 2 give 3 >> 1 = 1. The int sum cannot
    // overflow, as four uint16 values reach at most 262140. For half and float the order of s
    // affects rounding, so callers must keep it fixed.
    switch (dt) {
        case dt_uint8: {
            int sum = 0;
            for (int i = 0; i < n; i++) sum += *s[i];
            *d = uint8_t(n == 4 ? sum >> 2 : sum >> 1);
            break;
        }
        case dt_uint16: {
            int sum = 0;
            for (int i = 0; i < n; i++) sum += load<uint16_t>(s[i]);
            save<uint16_t>(d, uint16_t(n == 4 ? sum >> 2 : sum >> 1));
            break;
        }
        case dt_half: {
            float t = halfToFloat(load<uint16_t>(s[0]));
            for (int i = 1; i < n; i++) t = t + halfToFloat(load<uint16_t>(s[i]));
            save<uint16_t>(d, floatToHalf((n == 4 ? 0.25f : 0.5f) * t));
            break;
        }
        case dt_float: {
            float t = load<float>(s[0]);
            for (int i = 1; i < n; i++) t = t + load<float>(s[i]);
            save<float>(d, (n == 4 ? 0.25f : 0.5f) * t);
            break;
        }
    }
}

}  // namespace

namespace {

// Halves along u and/or v: each output texel is the mean of the 2 or 4 source texels under it,
// summed in the order (u, v), (u+1, v), (u, v+1), (u+1, v+1).
void halve(const void* src, int sstride, int outu, int outv, bool hu, bool hv, void* dst,
           int dstride, DataType dt, int nchannels) {
    const int ds = DataSize(dt), psize = ds * nchannels;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int j = 0; j < outv; j++) {
        const uint8_t* r0 = s + ptrdiff_t(hv ? 2 * j : j) * sstride;
        // The second row is read only when hv is set. The callers set at least one of hu and hv,
        // so n ends as 2 or 4, the two counts storeMean can divide by.
        const uint8_t* r1 = r0 + sstride;
        uint8_t* out = d + ptrdiff_t(j) * dstride;
        for (int i = 0; i < outu; i++) {
            for (int c = 0; c < nchannels; c++) {
                const int o = (hu ? 2 * i : i) * psize + c * ds;
                const uint8_t* in[4];
                int n = 0;
                in[n++] = r0 + o;
                if (hu) in[n++] = r0 + o + psize;
                if (hv) in[n++] = r1 + o;
                if (hu && hv) in[n++] = r1 + o + psize;
                storeMean(out + i * psize + c * ds, dt, in, n);
            }
        }
    }
}

}  // namespace

void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
            int nchannels) {
    // Sizes are halved by integer division, so a side of 1 becomes 0 and nothing is written.
    // Callers must stop reducing before that.
    halve(src, sstride, ures / 2, vres / 2, true, true, dst, dstride, dt, nchannels);
}

void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
    halve(src, sstride, ures / 2, vres, true, false, dst, dstride, dt, nchannels);
}

void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
    halve(src, sstride, ures, vres / 2, false, true, dst, dstride, dt, nchannels);
}

void reduceTri(const void* src, int sstride, int w, int /*vres*/, void* dst, int dstride,
               DataType dt, int nchannels) {
    const int ds = DataSize(dt), psize = ds * nchannels;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // The block holds both triangle orientations, so the four small triangles under an output
    // texel are not a 2 x 2 square. Three are neighbours at (2i, 2j); the middle one is texel (2i,
    // 2j) reflected across the anti-diagonal. With w = 4, i = 1, j = 0 the inputs are (2,0),
    // (3,0), (2,1) and (3,1).
    auto at = [&](int u, int v, int c) { return s + ptrdiff_t(v) * sstride + u * psize + c * ds; };
    for (int j = 0; j < w / 2; j++) {
        uint8_t* out = d + ptrdiff_t(j) * dstride;
        for (int i = 0; i < w / 2; i++) {
            for (int c = 0; c < nchannels; c++) {
                const uint8_t* in[4] = {at(2 * i, 2 * j, c), at(2 * i + 1, 2 * j, c),
                                        at(2 * i, 2 * j + 1, c),
                                        at(w - 1 - 2 * j, w - 1 - 2 * i, c)};
                storeMean(out + i * psize + c * ds, dt, in, 4);
            }
        }
    }
}

void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
             int nchannels) {
    const int ds = DataSize(dt), psize = ds * nchannels;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // The sum is kept in stored units and only scaled at the end, and storeRaw then truncates
    // integers: the uint8 values 1 and 2 average to 1.5 and are stored as 1.
    const float scale = 1.0f / float(ures * vres);
    for (int c = 0; c < nchannels; c++) {
        float acc = 0.0f;
        for (int v = 0; v < vres; v++) {
            const uint8_t* row = s + ptrdiff_t(v) * sstride + c * ds;
            for (int u = 0; u < ures; u++) acc = acc + rawToFloat(row + u * psize, dt, 0);
        }
        storeRaw(dst, dt, c, acc * scale);
    }
}

// Picks the channels that alpha scales, as the range first to end - 1. With alpha in channel 0
// that is the rest; otherwise it is only those before alpha, so channels after it stay as they
// are. Alpha itself is never in the range, so its value survives the loops that use it.
static void alphaRange(int nchannels, int alphachan, int& first, int& end) {
    if (alphachan == 0) {
        first = 1;
        end = nchannels;
    } else {
        first = 0;
        end = alphachan;
    }
}

void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
    int first, end;
    alphaRange(nchannels, alphachan, first, end);
    uint8_t* p = static_cast<uint8_t*>(data);
    const int psize = DataSize(dt) * nchannels;
    const float inv = OneValueInv(dt);
    for (int i = 0; i < npixels; i++, p += psize) {
        // Alpha is normalised to a weight while colours stay in stored units: a uint8 colour of
        // 200 with alpha 128 becomes 100.39 and is stored as 100.
        const float w = inv * rawToFloat(p, dt, alphachan);
        for (int c = first; c < end; c++) storeRaw(p, dt, c, rawToFloat(p, dt, c) * w);
    }
}

void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
    int first, end;
    alphaRange(nchannels, alphachan, first, end);
    uint8_t* p = static_cast<uint8_t*>(data);
    const int psize = DataSize(dt) * nchannels;
    const float one = OneValue(dt);
    for (int i = 0; i < npixels; i++, p += psize) {
        const float a = rawToFloat(p, dt, alphachan);
        // A pixel with zero alpha is left unchanged, as there is no factor to divide by. Because
        // of truncation divalpha does not restore multalpha exactly: 100 at alpha 128 comes back
        // as 199, not 200. Integer results above the type's maximum are clamped by storeRaw.
        if (a == 0) continue;
        const float w = one / a;
        for (int c = first; c < end; c++) storeRaw(p, dt, c, rawToFloat(p, dt, c) * w);
    }
}

}  // namespace PtexUtils

// Public entry points outside the PtexUtils namespace; they only forward.
void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels) {
    PtexUtils::convertToFloat(dst, src, dt, numChannels);
}

void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels) {
    PtexUtils::convertFromFloat(dst, src, dt, numChannels);
}

PTEX_NAMESPACE_END
