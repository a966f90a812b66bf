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

PtexTrianglePointFilter::PtexTrianglePointFilter(PtexTexture* tex)
    : _fa(tex), _psize(_fa.knownDataType() ? DataSize(_fa.dataType()) * _fa.numChannels() : 0) {}

// Our reader's data is read in place: a constant face's pixel, or a texel of a square grid.
// Null for everything else, which pixel() reads.
inline const char* PtexTrianglePointFilter::loadedTexel(int faceid, const FaceInfo& info, int x,
                                                        int y) const {
    if (!_fa.keepsBlocks() || _psize <= 0) return nullptr;
    const TexelBlock b = _fa.block(faceid, info, info.res);
    const char* px = static_cast<const char*>(b.data);
    if (!px || b.isConstant()) return px;
    const int log2 = info.res.ulog2;
    if (!b.isPacked() || info.res.vlog2 != log2 || log2 < 0 || log2 > 30) return nullptr;
    return px + ((size_t(y) << log2) + size_t(x)) * size_t(_psize);
}

void PtexTrianglePointFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u,
                                   float v, float, float, float, float, float, float) {
    if (!result || nchannels <= 0 || faceid < 0 || faceid >= _fa.numFaces()) return;
    // Every requested channel is written: the texel's, then zeros for those it does not have.
    const int nch =
        firstchan < 0 ? 0 : std::max(std::min(nchannels, _fa.numChannels() - firstchan), 0);
    for (int c = nch; c < nchannels; c++) result[c] = 0.0f;
    if (nch <= 0) return;
    const FaceInfo& info = _fa.faceInfo(faceid);
    const Res res = info.res;
    const int log2 = res.ulog2;
    const int n = 1 << std::min(std::max(log2, 0), 30);
    const float s = u * float(n);
    const float t = v * float(n);
    const int i = std::min(std::max(truncIndex(s), 0), n - 1);
    const int j = std::min(std::max(truncIndex(t), 0), n - 1);
    const float fs = s - float(i);
    const float ft = t - float(j);
    // The even slot (i, j) or the odd one, which is stored at (n - 1 - j, n - 1 - i): chosen
    // without a branch, as either is as likely.
    const bool even = fs + ft <= 1.0f;
    const int x = even ? i : n - 1 - j;
    const int y = even ? j : n - 1 - i;
    if (const char* px = loadedTexel(faceid, info, x, y))
        _fa.normalise(px + size_t(firstchan) * size_t(DataSize(_fa.dataType())), result, nch);
    else
        _fa.pixel(faceid, x, y, res, result, firstchan, nch);
}

PTEX_NAMESPACE_END
