#include "filter/triangle/PtexTriangleFilter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "filter/common/PtexFilterMath.h"
#include "filter/triangle/PtexTriangleIterator.h"
#include "filter/triangle/PtexTriangleKernel.h"
#include "filter/triangle/PtexTrianglePointFilter.h"
#include "util/PtexConvert.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Channel sums kept on the stack per walk of the kernel.
const int kStackChannels = 64;

// Guards against adjacency that never lets a piece leave (damaged files): a valid mesh
// needs far fewer pieces than this for the largest kernel box.
const int kMaxDepth = 64;
const int kMaxPieces = 1024;

struct Evaluation {
    const FaceAccess* fa;
    int numFaces;
    PtexTriangleAccum sums;
    int pieces;
};

// Weighs the part of piece k that lies on face f (k is clipped to the face in place). info is
// the face's info, null for a face outside the file.
void applyPiece(Evaluation& ev, PtexTriangleKernel& k, int f, const FaceInfo* info) {
    const bool validFace = info != nullptr;
    const int faceLog2 = validFace ? info->res.ulog2 : 0;
    int level = std::max(0, std::min(k.level, faceLog2));
    level = std::min(level, 30);

    // An empty box has no slots in either iterator (the index bounds are monotonic).
    if (!k.clip()) return;

    PtexTriangleIterator its[2];  // even, odd
    const int valid = PtexTriangleIterator::make(k, level, its[0], its[1]);
    if (!valid) return;

    // A face outside the file reads as zeros.
    const Res want(static_cast<int8_t>(level), static_cast<int8_t>(level));
    // Made in place (a copy of the block is read back wider than it was written, which stalls).
    TexelBlock data = validFace ? ev.fa->block(f, *info, want) : TexelBlock();
    enum { Zero, Constant, Packed, Tiled } kind = Zero;
    if (validFace) {
        if (data.isConstant()) {
            kind = data.data ? Constant : Zero;
        } else if (data.isTiled()) {
            const Res tres = data.tileres;
            if (data.res == want && tres.ulog2 >= 0 && tres.vlog2 >= 0 && tres.ulog2 <= level &&
                tres.vlog2 <= level)
                kind = Tiled;
        } else if (data.res == want && data.data) {
            kind = Packed;
        }
    }
    switch (kind) {
        case Zero:
            PtexTriangleIterator::runPairConstant(its, valid, nullptr, ev.sums);
            break;
        case Constant:
            PtexTriangleIterator::runPairConstant(its, valid, data.data, ev.sums);
            break;
        case Packed:
            PtexTriangleIterator::runPair(its, valid, data.data, ev.sums);
            break;
        case Tiled:
            for (int i = 0; i < 2; i++)
                if (valid & (1 << i)) its[i].runTiled(*ev.fa, data, ev.sums);
            break;
    }
    if (!ev.fa->keepsBlocks()) ev.sums.batch->flush(ev.sums);
    ev.fa->done(data);
}

void splitAndApply(Evaluation& ev, PtexTriangleKernel& k, int f, int depth);

// The neighbour across edge e, or -1 for a border; an id that is not a face (a damaged file)
// is a border too.
int neighbour(const Evaluation& ev, const FaceInfo& info, int e) {
    const int g = info.adjface(e);
    return g >= 0 && g < ev.numFaces ? g : -1;
}

// Splits off the part of k beyond edge e, where the coordinate `along` is 0, when that edge
// has a neighbour, and weighs it there.
inline void cross(Evaluation& ev, PtexTriangleKernel& k, const FaceInfo& info, int below, int along,
                  int e, int depth) {
    const int g = neighbour(ev, info, e);
    if (!(below & along) || g < 0) return;
    PtexTriangleKernel p;
    k.split(along, e, info.adjedge(e), p);
    splitAndApply(ev, p, g, depth + 1);
}

// Cuts the box along the face's edges (u = 0, then v = 0, then w = 0), sends each piece with a
// neighbour across, and weighs the rest on the face itself.
void splitAndApply(Evaluation& ev, PtexTriangleKernel& k, int f, int depth) {
    if (depth > kMaxDepth || ++ev.pieces > kMaxPieces) return;
    const FaceInfo* info = f >= 0 && f < ev.numFaces ? &ev.fa->faceInfo(f) : nullptr;
    if (info) {
        // A cut changes only the bound it cuts: the tests need not wait for the cuts before.
        const int below = k.below();
        if (below) {
            cross(ev, k, *info, below, trilanes::kU, 2, depth);
            cross(ev, k, *info, below, trilanes::kV, 0, depth);
            cross(ev, k, *info, below, trilanes::kW, 1, depth);
        }
    }
    applyPiece(ev, k, f, info);
}

}  // namespace

PtexFilter* newTriangleFilter(PtexTexture* tex, const PtexFilter::Options& opts) {
    if (!tex) return nullptr;
    // Read as stored: callers pass values outside the enumeration (-1, 8, 99 ...).
    std::underlying_type<PtexFilter::FilterType>::type type;
    std::memcpy(&type, &opts.filter, sizeof type);
    if (type == PtexFilter::f_point) return new PtexTrianglePointFilter(tex);
    return new PtexTriangleFilter(tex);
}

PtexTriangleFilter::PtexTriangleFilter(PtexTexture* tex)
    : _fa(tex),
      _nchan(_fa.numChannels()),
      _numFaces(_fa.numFaces()),
      _dt(_fa.dataType()),
      _halfLanes(_dt == dt_half && triangleHalfLanes()) {
    // A data type outside the enumeration leaves nothing to filter.
    if (int(_dt) < int(dt_uint8) || int(_dt) > int(dt_float)) _numFaces = 0;
}

void PtexTriangleFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u,
                              float v, float uw1, float vw1, float uw2, float vw2, float width,
                              float blur) {
    if (!result || nchannels <= 0 || faceid < 0 || faceid >= _numFaces) return;
    if (firstchan < 0) return;
    const int nch = std::min(nchannels, _nchan - firstchan);
    if (nch <= 0) return;
    const int dsize = DataSize(_dt);

    const FaceInfo& info = _fa.faceInfo(faceid);
    if (info.isNeighborhoodConstant()) {
        if (!_fa.constantValue(faceid, result, firstchan, nch))
            std::fill(result, result + nch, 0.0f);
        return;
    }

    u = minf(maxf(u, 0.0f), 1.0f);
    v = minf(maxf(v, 0.0f), 1.0f);

    // Channels are summed in blocks on the stack; a wider range repeats the walk per block,
    // which gives the same sums and the same total each time.
    float acc[kStackChannels];
    PtexTriangleBatch batch;
    for (int c0 = 0; c0 < nch; c0 += kStackChannels) {
        const int n = std::min(kStackChannels, nch - c0);
        // A few channels are cleared by one store (the string store that fill becomes is slow
        // to start).
        if (n <= 4)
            std::memset(acc, 0, 4 * sizeof(float));
        else
            std::fill(acc, acc + n, 0.0f);
        Evaluation ev;
        ev.fa = &_fa;
        ev.numFaces = _numFaces;
        ev.sums.acc = acc;
        ev.sums.total = 0.0f;
        ev.sums.firstchan = firstchan + c0;
        ev.sums.nch = n;
        ev.sums.dt = _dt;
        ev.sums.pixelSize = dsize * _nchan;
        ev.sums.halfLanes = _halfLanes;
        ev.sums.batch = &batch;
        ev.pieces = 0;
        // Built here rather than copied: a copy of fields just written reads them back wider
        // than they were written, which stalls.
        PtexTriangleKernel piece;
        piece.build(u, v, uw1, vw1, uw2, vw2, width, blur, info.res.ulog2);
        splitAndApply(ev, piece, faceid, 0);
        batch.flush(ev.sums);

        const float scale = 1.0f / (ev.sums.total * OneValue(_dt));
        for (int ch = 0; ch < n; ch++) result[c0 + ch] = acc[ch] * scale;
    }
}

PTEX_NAMESPACE_END
