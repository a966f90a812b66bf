#include "filter/quad/PtexPointFilter.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

namespace {

// Texel index of x in a row of 2^log2 texels: truncation toward zero, then clamped. A NaN or
// out-of-range product gives texel 0.
inline int texelIndex(float x, int log2) {
    if (log2 <= 0 || log2 > 30) return 0;
    int size = 1 << log2;
    float p = x * float(size);
    if (!(p > -2147483648.0f && p < 2147483648.0f)) return 0;
    return std::min(std::max(int(p), 0), size - 1);
}

}  // namespace

PtexPointFilter::PtexPointFilter(PtexTexture* tex) : _fa(tex) {}

void PtexPointFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u,
                           float v, float, float, float, float, float, float) {
    if (!result || nchannels <= 0 || faceid < 0 || faceid >= _fa.numFaces()) return;
    if (firstchan < 0) return;
    // Every requested channel is written: the texel's, then zeros for those it does not have.
    const int n = std::max(std::min(nchannels, _fa.numChannels() - firstchan), 0);
    if (n > 0) {
        Res res = _fa.faceInfo(faceid).res;
        int ui = texelIndex(u, res.ulog2);
        int vi = texelIndex(v, res.vlog2);
        _fa.pixel(faceid, ui, vi, res, result, firstchan, n);
    }
    for (int c = n; c < nchannels; c++) result[c] = 0.0f;
}

PTEX_NAMESPACE_END
