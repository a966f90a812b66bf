// Reductions the reader builds for resolutions that are not stored.
// Axis 0 halves u, axis 1 halves v, axis 2 is the triangle reduction (both).

#include <string.h>

#include <new>

#include "PtexUtils.h"
#include "read/PtexReader.h"
#include "read/PtexReaderBlocks.h"

// Makes a face's texels at a coarser resolution by halving a source one step finer. reduced()
// picks the axis, fetches the source and records the result in a word that one thread builds while
// others wait. Constants pass through, packed sources are reduced at once, and a tiled source
// usually gives a tiled block whose tiles start empty, each made later by buildReducedTile().
// Results live in the arena, while assembled source texels go through a per-thread scratch buffer,
// so tiles that are themselves reductions must be loaded before it is filled.
PTEX_NAMESPACE_BEGIN

namespace {

typedef void (*Reducer)(const void*, int, int, int, void*, int, DataType, int);

Reducer reducer(int axis) {
    return axis == 0 ? PtexUtils::reduceu : axis == 1 ? PtexUtils::reducev : PtexUtils::reduceTri;
}

// Source resolution of a reduction to res along axis.
Res sourceRes(Res res, int axis) {
    // Axis 2 adds one to both logs, the others to one: (3, 2) comes from (4, 2) on axis 0, (3, 3)
    // on axis 1 and (4, 3) on axis 2.
    return Res(int8_t(res.ulog2 + (axis != 1)), int8_t(res.vlog2 + (axis != 0)));
}

// Holds one source image at a time: a nested reduction on the same thread would overwrite it.
// Being per thread, it needs no lock.
thread_local std::vector<uint8_t> regionScratch;

}  // namespace

Word PtexReader::reduced(int faceid, Res res) {
    const FaceInfo& fi = _faceinfo[size_t(faceid)];
    if (res.ulog2 < 0 || res.vlog2 < 0) {
        message(BelowOnePixel);
        return errorWord();
    }
    const int du = fi.res.ulog2 - res.ulog2, dv = fi.res.vlog2 - res.vlog2;
    if (du < 0 || dv < 0) {
        message(Enlargement);
        return errorWord();
    }
    int axis;
    if (_header.meshtype == mt_triangle) {
        // The triangle step halves both axes together, so unequal counts cannot be reached.
        if (du != dv) {
            message(AnisotropicTriangle);
            return errorWord();
        }
        axis = 2;
    } else {
        // The axis with more halvings left goes first; on a tie the parity of ulog2 decides. For a
        // (4, 4) face, (3, 3) is odd and halves u of (4, 3), which in turn halves v of (4, 4).
        const bool halveu = du == dv ? (res.ulog2 & 1) != 0 : du > dv;
        axis = halveu ? 0 : 1;
    }

    // A reduction already recorded.
    if (std::atomic<Word>* w = reductionWord(faceid, res, false)) {
        const Word cur = w->load(std::memory_order_acquire);
        if (slot::isLoaded(cur)) return cur;
    }

    const Res srcres = sourceRes(res, axis);
    Word src = face(faceid, srcres);
    if (isError(src)) return src;
    if (slot::kind(src) == slot::Tiled) {
        // A tiled face of one tile is that tile.
        const TiledBlock* tb = slot::pointer<TiledBlock>(src);
        if (tb->ntiles == 1) src = tileWord(tb, 0);
    }
    // A constant reduces to itself. It is recorded only in a table the face has already (made
    // for a reduction that is not constant), so a face stored as constant blocks costs no table
    // whatever resolution it claims.
    if (slot::kind(src) == slot::Constant) {
        if (std::atomic<Word>* w = reductionWord(faceid, res, false)) {
            Word empty = slot::Empty;
            // Succeeds only from Empty, so a word another thread is loading or has loaded stays as
            // it is. Losing the exchange does no harm, since src is returned either way.
            w->compare_exchange_strong(empty, src, std::memory_order_acq_rel);
        }
        return src;
    }

    std::atomic<Word>* w = reductionWord(faceid, res, true);
    if (!w) return failed(inflate_nomem);
    return slot::loadOnce(*w, [&](Word) { return buildReduction(src, srcres, axis, res); });
}

// Runs while the calling thread holds the claim on the reduction's word. reduced() has already
// returned constants, so src is Packed or Tiled here.
Word PtexReader::buildReduction(Word src, Res srcres, int axis, Res res) {
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    if (axis == 2 && srcres.ulog2 != srcres.vlog2) return errorWord();  // damaged: not square
    if (slot::kind(src) == slot::Packed) {
        uint8_t* out = static_cast<uint8_t*>(_arena.alloc(size_t(res.size()) * size_t(psize)));
        if (!out) return failed(inflate_nomem);
        reducer(axis)(slot::pointer(src), srcres.u() * psize, srcres.u(), srcres.v(), out,
                      res.u() * psize, dt, _header.nchannels);
        return slot::make(out, slot::Packed);
    }
    const TiledBlock* tsrc = slot::pointer<TiledBlock>(src);
    if (axis == 2) {
        // Triangles: never tiled; constant when every tile is the same constant.
        const int n = tsrc->ntiles;
        const Word first = tileWord(tsrc, 0);
        bool same = slot::kind(first) == slot::Constant;
        for (int t = 1; same && t < n; t++) {
            const Word tw = tileWord(tsrc, t);
            same = slot::kind(tw) == slot::Constant &&
                   memcmp(slot::pointer(tw), slot::pointer(first), size_t(psize)) == 0;
        }
        if (isFailed()) return errorWord();
        if (same) return first;
        const Word full = slot::make(tsrc, slot::Tiled);
        uint8_t* out = static_cast<uint8_t*>(_arena.alloc(size_t(res.size()) * size_t(psize)));
        if (!out) return failed(inflate_nomem);
        try {
            std::vector<uint8_t>& img = regionScratch;
            img.resize(size_t(srcres.size()) * size_t(psize));
            const int stride = srcres.u() * psize;
            copyOut(full, srcres, img.data(), stride);
            if (isFailed()) return errorWord();
            PtexUtils::reduceTri(img.data(), stride, srcres.u(), srcres.v(), out, res.u() * psize,
                                 dt, _header.nchannels);
            // resize() to a smaller size keeps the capacity, so a buffer over 1 MB is swapped with
            // an empty one to free it.
            if (img.capacity() > (size_t(1) << 20)) std::vector<uint8_t>().swap(img);
        } catch (const std::bad_alloc&) {
            return failed(inflate_nomem);
        }
        return slot::make(out, slot::Packed);
    }
    Res tres = tsrc->tileres;
    // A tile may not exceed the reduced face: tiles of (5, 5) with res (4, 6) become (4, 5), two
    // of them. If a single tile remains, it is reduced now and no tiled block is made.
    tres.clamp(res);
    if (res.ntiles(tres) == 1) return reduceTiledRegion(tsrc, axis, res, 0, 0);
    const int ntiles = res.ntiles(tres);
    TiledBlock* tb = static_cast<TiledBlock*>(_arena.alloc(sizeof(TiledBlock)));
    std::atomic<Word>* tiles =
        static_cast<std::atomic<Word>*>(_arena.alloc(size_t(ntiles) * sizeof(Word)));
    if (!tb || !tiles) return failed(inflate_nomem);
    // Arena memory is raw, so each atomic is constructed in place. Empty marks a tile that is
    // still to be built.
    for (int t = 0; t < ntiles; t++) new (&tiles[t]) std::atomic<Word>(slot::Empty);
    tb->res = res;
    tb->tileres = tres;
    tb->ntilesu = res.ntilesu(tres);
    tb->ntiles = ntiles;
    tb->premult = false;
    tb->data = 0;
    // Tiles are reduced from this block later, so it must live as long as tb.
    tb->source = tsrc;
    tb->axis = axis;
    tb->tiles = tiles;
    return slot::make(tb, slot::Tiled);
}

// Turns a row-major tile index into the tile's first texel: with 4 tiles across and tiles of (5,
// 5), tile 6 is column 2, row 1, and starts at (64, 32).
Word PtexReader::buildReducedTile(const TiledBlock* tb, int tile) {
    const int tu = tile % tb->ntilesu, tv = tile / tb->ntilesu;
    return reduceTiledRegion(tb->source, tb->axis, tb->tileres, tu << tb->tileres.ulog2,
                             tv << tb->tileres.vlog2);
}

// Reduces the source texels under the output region of size outres whose corner is (u0, v0), in
// output texels. For axis 0, outres (5, 5) at (64, 32) needs a (6, 5) region from (128, 32); with
// source tiles of (5, 5) that is two tiles, from column 4 of row 1. Triangles do not come here.
Word PtexReader::reduceTiledRegion(const TiledBlock* src, int axis, Res outres, int u0, int v0) {
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    const Res rres = sourceRes(outres, axis);  // source region size
    const int su0 = axis == 0 ? 2 * u0 : u0, sv0 = axis == 1 ? 2 * v0 : v0;
    const Res tres = src->tileres;
    const int tu0 = su0 >> tres.ulog2, tv0 = sv0 >> tres.vlog2;
    const int ntu = std::max(1, rres.u() >> tres.ulog2), ntv = std::max(1, rres.v() >> tres.vlog2);
    auto tileAt = [&](int tu, int tv) {
        return tileWord(src, (tv0 + tv) * src->ntilesu + tu0 + tu);
    };

    // Constant when every source tile under the region is the same constant. Every tile is
    // loaded here, before the scratch region is used: loading a tile of a reduction reduces
    // with the same scratch.
    const Word first = tileAt(0, 0);
    bool same = slot::kind(first) == slot::Constant;
    for (int tv = 0; tv < ntv; tv++)
        for (int tu = 0; tu < ntu; tu++) {
            // Fetched before same is tested, so a mismatch skips only the comparison and the
            // remaining tiles still get loaded.
            const Word t = tileAt(tu, tv);
            same = same && slot::kind(t) == slot::Constant &&
                   memcmp(slot::pointer(t), slot::pointer(first), size_t(psize)) == 0;
        }
    if (isFailed()) return errorWord();
    if (same) return first;

    // Assemble the source region, reduce it, then copy constant tiles' values unaveraged.
    const int sstride = rres.u() * psize, tilerow = tres.u() * psize;
    const int ostride = outres.u() * psize;
    uint8_t* out = static_cast<uint8_t*>(_arena.alloc(size_t(outres.size()) * size_t(psize)));
    if (!out) return failed(inflate_nomem);
    try {
        std::vector<uint8_t>& region = regionScratch;
        region.resize(size_t(rres.size()) * size_t(psize));
        for (int tv = 0; tv < ntv; tv++)
            for (int tu = 0; tu < ntu; tu++) {
                const Word t = tileAt(tu, tv);
                uint8_t* dst =
                    region.data() + ptrdiff_t(tv) * tres.v() * sstride + ptrdiff_t(tu) * tilerow;
                if (slot::kind(t) == slot::Constant)
                    PtexUtils::fill(slot::pointer(t), dst, sstride, tres.u(), tres.v(), psize);
                else
                    PtexUtils::copy(slot::pointer(t), tilerow, dst, sstride, tres.v(), tilerow);
            }
        if (isFailed()) return errorWord();
        reducer(axis)(region.data(), sstride, rres.u(), rres.v(), out, ostride, dt,
                      _header.nchannels);
        if (region.capacity() > (size_t(1) << 20)) std::vector<uint8_t>().swap(region);
    } catch (const std::bad_alloc&) {
        return failed(inflate_nomem);
    }
    // Size of one source tile's footprint in the output: a 32 x 32 tile covers 16 x 32 on axis 0.
    // A tile one texel wide along the halved axis gives 0, as it shares its output texel with a
    // neighbour, and the reducer's result is kept.
    const int ou = axis == 0 ? tres.u() / 2 : tres.u(), ov = axis == 1 ? tres.v() / 2 : tres.v();
    if (ou > 0 && ov > 0) {
        for (int tv = 0; tv < ntv; tv++)
            for (int tu = 0; tu < ntu; tu++) {
                const Word t = tileAt(tu, tv);
                if (slot::kind(t) != slot::Constant) continue;
                PtexUtils::fill(slot::pointer(t),
                                out + ptrdiff_t(tv) * ov * ostride + ptrdiff_t(tu) * ou * psize,
                                ostride, ou, ov, psize);
            }
    }
    return slot::make(out, slot::Packed);
}

PTEX_NAMESPACE_END
