#ifndef PtexUtils_h
#define PtexUtils_h

// Element conversion, half floats, reductions, alpha and block encoding helpers shared by
// the reader and the writer. Strides are in bytes; texel arrays are interleaved and v-major
// unless a name says planar.

#include <stdint.h>

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

// Half floats (bit-exact rules of the file format).
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);

// Stored value -> normalised float and back (the public ConvertToFloat / ConvertFromFloat).
void convertToFloat(float* dst, const void* src, DataType dt, int numChannels);
void convertFromFloat(void* dst, const float* src, DataType dt, int numChannels);

// Element i of src as its raw float value (integers unscaled, half exact).
float rawToFloat(const void* src, DataType dt, int i);
// Stores a raw float value as element i of dst: truncation for integers, half rounding.
void storeRaw(void* dst, DataType dt, int i, float value);

inline bool isPowerOfTwo(int x) {
    return x > 0 && (x & (x - 1)) == 0;
}

// True when every pixel of the ures x vres block equals pixel (0,0) bitwise.
bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize);

// Copies nrows rows of rowlen bytes.
void copy(const void* src, int sstride, void* dst, int dstride, int nrows, int rowlen);
// Fills ures x vres pixels with one pixel.
void fill(const void* pixel, void* dst, int dstride, int ures, int vres, int pixelSize);

// Planar (all of channel 0, then channel 1, ...) <-> interleaved.
void interleave(const void* planar, int ures, int vres, void* dst, int dstride, DataType dt,
                int nchannels);
void deinterleave(const void* src, int sstride, int ures, int vres, void* planar, DataType dt,
                  int nchannels);

// Difference encoding of a whole buffer of 8- or 16-bit elements (size in bytes).
// Only uint8 and uint16 are changed; other types are left alone.
void encodeDifference(void* data, int size, DataType dt);
void decodeDifference(void* data, int size, DataType dt);

// Reductions; the destination is (ures/2 x vres/2), (ures/2 x vres), (ures x vres/2).
void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
            int nchannels);
void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels);
void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels);
// Triangle reduction of a w x w block to (w/2 x w/2).
void reduceTri(const void* src, int sstride, int w, int vres, void* dst, int dstride, DataType dt,
               int nchannels);

// Per-channel average of a block (one pixel out), stored by type.
void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
             int nchannels);

// Alpha multiply / divide of npixels interleaved pixels; alphachan must be a valid channel.
void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);
void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);

}  // namespace PtexUtils
PTEX_NAMESPACE_END

#endif
