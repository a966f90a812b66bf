#include "filter/triangle/PtexTrianglePointFilter.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

namespace {

// Truncation toward zero; a NaN or a value outside the int range gives INT_MIN, as the
// hardware conversion does.
inline int truncIndex(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return -2147483647 - 1;
    return int(x);
}

}  // namespace

PtexTrianglePointFilter::PtexTrianglePointFilter(PtexTexture* tex) : _fa(tex) {}

void PtexTrianglePointFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u,
                                   float v, float, float, float, float, float, float) {
    if (!result || nchannels <= 0 || faceid < 0 || faceid >= _fa.numFaces()) return;
    // Every requested channel is written: the texel's, then zeros for those it does not have.
    const int nch =
        firstchan < 0 ? 0 : std::max(std::min(nchannels, _fa.numChannels() - firstchan), 0);
    for (int c = nch; c < nchannels; c++) result[c] = 0.0f;
    if (nch <= 0) return;
    const Res res = _fa.faceInfo(faceid).res;
    const int log2 = res.ulog2;
    const int n = 1 << std::min(std::max(log2, 0), 30);
    const float s = u * float(n);
    const float t = v * float(n);
    const int i = std::min(std::max(truncIndex(s), 0), n - 1);
    const int j = std::min(std::max(truncIndex(t), 0), n - 1);
    const float fs = s - float(i);
    const float ft = t - float(j);
    if (fs + ft <= 1.0f)
        _fa.pixel(faceid, i, j, res, result, firstchan, nch);
    else
        _fa.pixel(faceid, n - 1 - j, n - 1 - i, res, result, firstchan, nch);
}

PTEX_NAMESPACE_END
