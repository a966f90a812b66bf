// Reductions the reader builds for resolutions that are not stored.
// Axis 0 halves u, axis 1 halves v, axis 2 is the triangle reduction (both).

#include <string.h>

#include "PtexReader.h"
#include "PtexUtils.h"

// Builds a face at half the size of a finer one, along one axis or both. reduceFace() picks the
// way by the kind of source: a constant stays constant, packed data is reduced at once, and a
// tiled quad face becomes another tiled face whose tiles call reduceTiledRegion() when needed.
// Source tiles are fetched on demand and may fail to load, so _failed is checked after each pass
// over them, before a result is returned.
PTEX_NAMESPACE_BEGIN

namespace {

typedef void (*Reducer)(const void*, int, int, int, void*, int, DataType, int);

Reducer reducer(int axis) {
    return axis == 0 ? PtexUtils::reduceu : axis == 1 ? PtexUtils::reducev : PtexUtils::reduceTri;
}

// Source resolution of a reduction to res along axis.
Res sourceRes(Res res, int axis) {
    // For res (3, 4) this gives (4, 4) on axis 0, (3, 5) on axis 1 and (4, 5) on axis 2.
    return Res(int8_t(res.ulog2 + (axis != 1)), int8_t(res.vlog2 + (axis != 0)));
}

}  // namespace

// A quad reduction of a tiled face that stays tiled; each tile is reduced when first needed.
class ReducedTiledFace : public TiledFace {
    PtexReader& _reader;
    // Not deleted here, and read whenever a tile is built, so the source face must outlive this
    // one.
    TiledFace* _src;
    int _axis;

public:
    ReducedTiledFace(PtexReader& reader, TiledFace* src, int axis, Res res, Res tileres)
        : TiledFace(res, tileres, reader.pixelSize(), reader._errorFace.get(), reader._mutex),
          _reader(reader),
          _src(src),
          _axis(axis) {}

protected:
    PtexFaceData* buildTile(int t) override {
        // Tiles are numbered row by row. With 4 tiles across and tiles of log2 size (5, 5), tile 6
        // is column 2, row 1, and its first texel is (64, 32).
        const int tu = t % _ntilesu, tv = t / _ntilesu;
        return _reader.reduceTiledRegion(_src, _axis, _tileres, tu << _tileres.ulog2,
                                         tv << _tileres.vlog2);
    }
};

PtexFaceData* PtexReader::reduceFace(PtexFaceData* src, int axis, Res res) {
    // Returning null instead of passing the error face on keeps face() from storing it as the
    // result for this resolution.
    if (isError(src)) return 0;
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    if (src->isConstant())
        return new ConstantFace(static_cast<const uint8_t*>(src->getData()), psize);
    const Res sres = src->res();
    if (axis == 2 && sres.ulog2 != sres.vlog2) return _errorFace.get();  // damaged: not square
    if (!src->isTiled()) {
        std::vector<uint8_t> out(static_cast<size_t>(res.size()) * size_t(psize));
        reducer(axis)(src->getData(), sres.u() * psize, sres.u(), sres.v(), out.data(),
                      res.u() * psize, dt, _header.nchannels);
        return new PackedFace(res, psize, std::move(out));
    }
    TiledFace* tsrc = static_cast<TiledFace*>(src);
    if (axis == 2) {
        // Triangles: never tiled; constant when every tile is the same constant.
        const int n = tsrc->ntiles();
        PtexFaceData* first = tsrc->getTile(0);
        bool same = first->isConstant();
        // The loop stops at the first tile that differs, so a varied face does not load all its
        // tiles here.
        for (int t = 1; same && t < n; t++) {
            PtexFaceData* tile = tsrc->getTile(t);
            same =
                tile->isConstant() && memcmp(tile->getData(), first->getData(), size_t(psize)) == 0;
        }
        // A tile that could not be read would distort the comparison, so nothing is returned once
        // the reader has failed.
        if (_failed.load()) return 0;
        if (same) return new ConstantFace(static_cast<const uint8_t*>(first->getData()), psize);
        std::vector<uint8_t> full(static_cast<size_t>(sres.size()) * size_t(psize));
        const Res tres = tsrc->tileRes();
        const int stride = sres.u() * psize, tilerow = tres.u() * psize;
        for (int t = 0; t < n; t++) {
            PtexFaceData* tile = tsrc->getTile(t);
            // The first term skips whole rows of tiles, each tres.v() texel rows high; the second
            // skips the tiles to the left within that row.
            uint8_t* dst = full.data() + ptrdiff_t(t / tsrc->ntilesu()) * tres.v() * stride +
                           ptrdiff_t(t % tsrc->ntilesu()) * tilerow;
            if (tile->isConstant())
                PtexUtils::fill(tile->getData(), dst, stride, tres.u(), tres.v(), psize);
            else
                PtexUtils::copy(tile->getData(), tilerow, dst, stride, tres.v(), tilerow);
        }
        if (_failed.load()) return 0;
        std::vector<uint8_t> out(static_cast<size_t>(res.size()) * size_t(psize));
        PtexUtils::reduceTri(full.data(), stride, sres.u(), sres.v(), out.data(), res.u() * psize,
                             dt, _header.nchannels);
        return new PackedFace(res, psize, std::move(out));
    }
    // The result keeps the source's tile size unless the halved face has become smaller than a
    // tile. A (7, 7) source with (5, 5) tiles halved in u gives a (6, 7) face of 2 * 4 = 8 tiles,
    // each made from two source tiles. A result of one tile is built right away.
    Res tres = tsrc->tileRes();
    tres.clamp(res);
    if (res.ntiles(tres) == 1) return reduceTiledRegion(tsrc, axis, res, 0, 0);
    return new ReducedTiledFace(*this, tsrc, axis, res, tres);
}

// Reduces the part of src that lands on the outres block at output texel (u0, v0). Axis is 0 or 1
// here, since reduceFace() handles triangles itself, and both callers pass blocks whose source
// region covers whole tiles.
PtexFaceData* PtexReader::reduceTiledRegion(TiledFace* src, int axis, Res outres, int u0, int v0) {
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    const Res rres = sourceRes(outres, axis);  // source region size
    // Only the halved axis doubles its origin. On axis 0, an output block of log2 size (5, 5) at
    // (32, 0) reads a (6, 5) region from u = 64; with (5, 5) source tiles those are columns 2 and
    // 3 of row 0.
    const int su0 = axis == 0 ? 2 * u0 : u0, sv0 = axis == 1 ? 2 * v0 : v0;
    const Res tres = src->tileRes();
    const int tu0 = su0 >> tres.ulog2, tv0 = sv0 >> tres.vlog2;
    const int ntu = std::max(1, rres.u() >> tres.ulog2), ntv = std::max(1, rres.v() >> tres.vlog2);

    // Constant when every source tile under the region is the same constant.
    PtexFaceData* first = src->getTile(tv0 * src->ntilesu() + tu0);
    bool same = first->isConstant();
    for (int tv = 0; same && tv < ntv; tv++)
        for (int tu = 0; same && tu < ntu; tu++) {
            PtexFaceData* t = src->getTile((tv0 + tv) * src->ntilesu() + tu0 + tu);
            same = t->isConstant() && memcmp(t->getData(), first->getData(), size_t(psize)) == 0;
        }
    // The loop above loads tiles, so a failure can first show here, and again after the assembly
    // below.
    if (_failed.load()) return 0;
    if (same) return new ConstantFace(static_cast<const uint8_t*>(first->getData()), psize);

    // Assemble the source region, reduce it, then copy constant tiles' values unaveraged.
    const int sstride = rres.u() * psize, tilerow = tres.u() * psize;
    std::vector<uint8_t> region(static_cast<size_t>(rres.size()) * size_t(psize));
    for (int tv = 0; tv < ntv; tv++)
        for (int tu = 0; tu < ntu; tu++) {
            PtexFaceData* t = src->getTile((tv0 + tv) * src->ntilesu() + tu0 + tu);
            uint8_t* dst =
                region.data() + ptrdiff_t(tv) * tres.v() * sstride + ptrdiff_t(tu) * tilerow;
            if (t->isConstant())
                PtexUtils::fill(t->getData(), dst, sstride, tres.u(), tres.v(), psize);
            else
                PtexUtils::copy(t->getData(), tilerow, dst, sstride, tres.v(), tilerow);
        }
    if (_failed.load()) return 0;
    const int ostride = outres.u() * psize;
    std::vector<uint8_t> out(static_cast<size_t>(outres.size()) * size_t(psize));
    reducer(axis)(region.data(), sstride, rres.u(), rres.v(), out.data(), ostride, dt,
                  _header.nchannels);
    // A constant tile covers ou x ov output texels: an 8x8 tile halved in u covers 4x8. If the
    // tile is one texel wide along the halved axis, the division gives 0 and the fill is skipped,
    // because each output texel then mixes two tiles.
    const int ou = axis == 0 ? tres.u() / 2 : tres.u(), ov = axis == 1 ? tres.v() / 2 : tres.v();
    if (ou > 0 && ov > 0) {
        for (int tv = 0; tv < ntv; tv++)
            for (int tu = 0; tu < ntu; tu++) {
                PtexFaceData* t = src->getTile((tv0 + tv) * src->ntilesu() + tu0 + tu);
                if (!t->isConstant()) continue;
                PtexUtils::fill(
                    t->getData(),
                    out.data() + ptrdiff_t(tv) * ov * ostride + ptrdiff_t(tu) * ou * psize, ostride,
                    ou, ov, psize);
            }
    }
    return new PackedFace(outres, psize, std::move(out));
}

PTEX_NAMESPACE_END
