#include "filter/quad/PtexSeparableFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter/common/PtexFilterMath.h"
#include "filter/quad/PtexLanes.h"
#include "util/PtexConvert.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Applies a border mode to one coordinate; returns false when the result is black.
inline bool applyBorder(float& x, int mode) {
    switch (mode) {
        case m_clamp:
            x = minf(maxf(x, 0.0f), 1.0f);
            return true;
        case m_periodic:
            x = x - std::floor(x);
            return true;
        case m_black:
            return !(x <= -1 || x >= 2);
        default:
            return true;
    }
}

// Channels kept on the stack; more than this takes a heap buffer.
constexpr int kStackChannels = 64;

}  // namespace

PtexSeparableFilter::PtexSeparableFilter(PtexTexture* tex, const PtexFilter::Options& opts,
                                         KernelShape shape, float sharpness)
    : _fa(tex), _builder(shape, opts.lerp, sharpness) {
    const ApplyFn* table = applyTableFor(_fa.dataType());
    std::copy(table, table + 5, _apply);
    _proto.fa = &_fa;
    _proto.numFaces = tex->numFaces();
    _proto.nchan = tex->numChannels();
    _proto.uMode = tex->uBorderMode();
    _proto.vMode = tex->vBorderMode();
    _proto.tanvec = tex->edgeFilterMode() == efm_tanvec;
    _proto.noedgeblend = opts.noedgeblend;
}

__attribute__((always_inline)) inline void PtexSeparableFilter::evalChannels(
    float* result, int firstchan, int n, int faceid, float u, float v, float uw, float vw,
    float width, float blur, float* work) const {
    const FaceInfo& fi = _fa.faceInfo(faceid);
    if (fi.isNeighborhoodConstant()) {
        _fa.constantValue(faceid, result, firstchan, n);
        return;
    }

    // Both folds must run: each one moves its coordinate.
    const bool insideU = applyBorder(u, _proto.uMode);
    const bool insideV = applyBorder(v, _proto.vMode);
    const bool inside = insideU && insideV;
    // Positions that are neither black nor near the face (NaN, or an unknown border mode) have no
    // meaningful footprint: they read as zero as well.
    if (!inside || !(u > -1 && u < 2) || !(v > -1 && v < 2)) {
        // A fill of a few floats would become a string store, which is slow to start.
        if (n <= 4) {
            storeFirst(result, Float4::zero(), n);
            return;
        }
        std::fill(result, result + n, 0.0f);
        return;
    }

    PtexSeparableKernel k;
    float weight;
    bool resummed = false;
    if (!fi.isSubface()) {
        uw = uw * width + blur;
        vw = vw * width + blur;
        weight = _builder.build(k, u, v, uw, vw, fi.res.ulog2, fi.res.vlog2);
    } else {
        // A subface is filtered as one quarter of a face twice its size.
        uw = uw * width + 2 * blur;
        vw = vw * width + 2 * blur;
        weight = _builder.build(k, u * 0.5f, v * 0.5f, uw * 0.5f, vw * 0.5f, fi.res.ulog2 + 1,
                                fi.res.vlog2 + 1);
        // Doubling changes the order the weights are summed in.
        resummed = k.ulog2 == 0 || k.vlog2 == 0;
        if (k.ulog2 == 0) k.doubleU();
        if (k.vlog2 == 0) k.doubleV();
        k.ulog2--;
        k.vlog2--;
    }
    k.trim();

    PtexSeparableEval st = _proto;
    st.firstchan = firstchan;
    st.n = n;
    st.apply = _apply[std::min(n, 5) - 1];
    st.acc = work;
    st.scratch = work + n;
    zeroSums(st.acc, n);
    // Trimming drops only zeros, which leaves the sums as they were.
    st.weight = resummed ? k.weight() : weight;

    splitApply(st, k, faceid, fi);

    const float scale = 1.0f / (st.weight * OneValue(_fa.dataType()));
    if (n <= 4) {
        storeFirst(result, Float4::load(st.acc) * Float4::splat(scale), n);
        return;
    }
    for (int c = 0; c < n; c++) result[c] = st.acc[c] * scale;
}

void PtexSeparableFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u,
                               float v, float uw1, float vw1, float uw2, float vw2, float width,
                               float blur) {
    const int nchan = _proto.nchan;
    if (!result || nchannels <= 0 || faceid < 0 || faceid >= _proto.numFaces) return;
    // A texture of an unknown data type gives nothing.
    if (firstchan < 0 || firstchan >= nchan || !_fa.knownDataType()) return;
    int n = std::min(nchannels, nchan - firstchan);
    float uw = std::fabs(uw1) + std::fabs(uw2);
    float vw = std::fabs(vw1) + std::fabs(vw2);
    if (n > kStackChannels) {
        evalWide(result, firstchan, n, faceid, u, v, uw, vw, width, blur);
        return;
    }
    LaneArray<3 * kStackChannels> work;
    evalChannels(result, firstchan, n, faceid, u, v, uw, vw, width, blur, work);
}

// Many channels: the working sums on the heap.
__attribute__((noinline)) void PtexSeparableFilter::evalWide(float* result, int firstchan, int n,
                                                             int faceid, float u, float v, float uw,
                                                             float vw, float width,
                                                             float blur) const {
    std::vector<float> work(3 * size_t(n));
    evalChannels(result, firstchan, n, faceid, u, v, uw, vw, width, blur, work.data());
}

PTEX_NAMESPACE_END
