// Face data on first use: level headers, face blocks, tiles, and D(face, res) lookup.

#include <string.h>

#include <new>

#include "PtexReader.h"
#include "PtexUtils.h"

// Turns a face id and a resolution into face data, which is read or built on first use and kept in
// a per-face table of atomic slots. face() answers from that table without the lock when it can;
// otherwise it locks the reader's mutex and calls buildFace(), which reads a stored block through
// level() and readBlock() or halves a finer face that it gets from face() again. That recursion
// needs the recursive mutex. A tiled block becomes a face that holds only tile headers and
// positions, and its tiles go through readBlock() later.
PTEX_NAMESPACE_BEGIN

namespace {
const int64_t MaxBlockBytes = int64_t(1) << 31;
const int MaxTiles = 1 << 24;
}  // namespace

// A tiled face block in the file; each tile is read when first needed.
class FileTiledFace : public TiledFace {
    PtexReader& _reader;
    bool _premult;
    std::vector<FaceDataHeader> _fdh;
    std::vector<uint64_t> _pos;

public:
    FileTiledFace(PtexReader& reader, Res res, Res tileres, bool premult,
                  std::vector<FaceDataHeader> fdh, std::vector<uint64_t> pos)
        : TiledFace(res, tileres, reader.pixelSize(), reader._errorFace.get(), reader._mutex),
          _reader(reader),
          _premult(premult),
          _fdh(std::move(fdh)),
          _pos(std::move(pos)) {}

protected:
    PtexFaceData* buildTile(int t) override {
        // The final false refuses a tile that is itself tiled, so tiles cannot nest.
        return _reader.readBlock(_pos[size_t(t)], _fdh[size_t(t)], _tileres, _premult, false);
    }
};

// Failures come back as the error face, not as null. Constant faces and the 1x1 resolution need no
// slot, since their pixel is already in _constfaces.
PtexFaceData* PtexReader::face(int faceid, Res res) {
    const FaceInfo& fi = _faceinfo[size_t(faceid)];
    if (fi.isConstant() || res == Res(0, 0)) return &_constfaces[size_t(faceid)];
    if (res.ulog2 < 0 || res.vlog2 < 0) {
        message(0, "PtexReader::getData - reductions below 1 pixel not supported");
        return _errorFace.get();
    }
    if (res.ulog2 > fi.res.ulog2 || res.vlog2 > fi.res.vlog2) {
        message(1, "PtexReader::getData - enlargements not supported");
        return _errorFace.get();
    }
    // Slots form a grid with u varying fastest. For a face of log2 size (4, 3) there are 5 * 4 =
    // 20 slots, and res (2, 1) uses slot 1 * 5 + 2 = 7.
    const int idx = res.vlog2 * (fi.res.ulog2 + 1) + res.ulog2;
    // The acquire loads pair with the release stores below, so a thread that sees a pointer here
    // also sees the contents behind it without taking the lock.
    FaceSlots* s = _slots[size_t(faceid)].load(std::memory_order_acquire);
    if (s) {
        PtexFaceData* d = s->data[idx].load(std::memory_order_acquire);
        if (d) return d;
    }
    // After a failure nothing new is built, but faces already in the table are still returned by
    // the check above.
    if (_failed.load(std::memory_order_relaxed)) return _errorFace.get();

    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Another thread may have filled the table or the slot while this one waited, so both are
    // looked at again under the lock. Relaxed loads are enough here because the mutex gives the
    // ordering.
    s = _slots[size_t(faceid)].load(std::memory_order_relaxed);
    if (!s) {
        s = new FaceSlots;
        const int n = (fi.res.ulog2 + 1) * (fi.res.vlog2 + 1);
        s->data.reset(new std::atomic<PtexFaceData*>[size_t(n)]);
        // Entries must be null before the table is published, because unlocked readers take a
        // non-null entry for a finished face.
        for (int i = 0; i < n; i++) s->data[i].store(0, std::memory_order_relaxed);
        _slots[size_t(faceid)].store(s, std::memory_order_release);
    }
    PtexFaceData* d = s->data[idx].load(std::memory_order_relaxed);
    if (d) return d;
    try {
        d = buildFace(faceid, res);
    } catch (const std::bad_alloc&) {
        d = 0;
        outOfMemory();
    }
    // A null result is not stored, so the slot stays empty; only a non-null face is published.
    if (!d) return _errorFace.get();
    s->data[idx].store(d, std::memory_order_release);
    return d;
}

PtexFaceData* PtexReader::buildFace(int faceid, Res res) {
    const FaceInfo& fi = _faceinfo[size_t(faceid)];
    // du and dv count the halvings from full size on each axis. Full size comes from level 0, an
    // equal reduction on both axes may be stored in level du, and the rest is built from a face
    // one step finer, which face() caches on the way.
    const int du = fi.res.ulog2 - res.ulog2, dv = fi.res.vlog2 - res.vlog2;
    if (du == 0 && dv == 0) {
        const Level* l = level(0);
        if (!l) return 0;
        return readBlock(l->pos[size_t(faceid)], l->fdh[size_t(faceid)], res, true, true);
    }
    const uint32_t rfaceid = _rfaceids[size_t(faceid)];
    // Stored reductions are skipped for a face with edits, since level() applies edits to level 0
    // alone. A level may also hold fewer faces than the texture, hence the test on rfaceid.
    if (du == dv && !fi.hasEdits() && du < int(_header.nlevels) &&
        rfaceid < _levelinfo[size_t(du)].nfaces) {
        const Level* l = level(du);
        if (!l) return 0;
        return readBlock(l->pos[rfaceid], l->fdh[rfaceid], res, false, true);
    }
    if (_header.meshtype == mt_triangle) {
        if (du != dv) {
            message(2,
                    "PtexReader::getData - anisotropic reductions not supported for triangle mesh");
            // This is not null, so face() stores it in the slot and later requests for the same
            // res get it without a second message.
            return _errorFace.get();
        }
        return reduceFace(face(faceid, Res(int8_t(res.ulog2 + 1), int8_t(res.vlog2 + 1))), 2, res);
    }
    // The axis with more halvings goes first; on a tie the parity of ulog2 decides. For a (5, 5)
    // face with no stored levels, (4, 4) is tied and even, so v is halved from (4, 5), which in
    // turn halves u from (5, 5).
    const bool halveu = du == dv ? (res.ulog2 & 1) != 0 : du > dv;
    if (halveu) return reduceFace(face(faceid, Res(int8_t(res.ulog2 + 1), res.vlog2)), 0, res);
    return reduceFace(face(faceid, Res(res.ulog2, int8_t(res.vlog2 + 1))), 1, res);
}

const PtexReader::Level* PtexReader::level(int l) {
    Level* lv = _levels[l].load(std::memory_order_acquire);
    if (lv) return lv;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    lv = _levels[l].load(std::memory_order_relaxed);
    if (lv) return lv;
    const LevelInfo& li = _levelinfo[size_t(l)];
    std::unique_ptr<Level> nl(new Level);
    if (li.nfaces > 0) {
        std::vector<uint8_t> buf;
        InflateResult r = inflateBlock(*_in, _levelpos[size_t(l)], li.levelheadersize,
                                       uint64_t(li.nfaces) * FaceDataHeaderSize, buf);
        if (r != inflate_ok) {
            failed(r);
            return 0;
        }
        nl->fdh.resize(li.nfaces);
        memcpy(nl->fdh.data(), buf.data(), buf.size());
    }
    // Block positions; a block reaching past its level is unreadable.
    nl->pos.resize(li.nfaces);
    const uint64_t end = _levelpos[size_t(l)] + li.leveldatasize;
    uint64_t pos = _levelpos[size_t(l)] + li.levelheadersize;
    for (uint32_t i = 0; i < li.nfaces; i++) {
        const uint64_t size = nl->fdh[i].blocksize();
        // UINT64_MAX makes the contains() test in readBlock() fail for this face alone, so the
        // level itself still loads. With 100 bytes left and sizes 60, 50 and 10, the first block
        // fits, the second does not, and pos moves to end, so the third is unreadable too.
        nl->pos[i] = size <= end - pos ? pos : UINT64_MAX;
        if (size <= end - pos)
            pos += size;
        else
            pos = end;
    }
    if (l == 0) {
        // Edits replace both header and position, after the running sum that needs the original
        // sizes. If a face is listed more than once, the last entry wins.
        for (const FaceEdit& e : _faceedits) {
            nl->fdh[e.faceid] = e.fdh;
            nl->pos[e.faceid] = e.pos;
        }
    }
    // The level must be complete before this store, as other threads use it without the lock from
    // here on. The unique_ptr frees it if an allocation throws earlier.
    _levels[l].store(nl.get(), std::memory_order_release);
    return nl.release();
}

PtexFaceData* PtexReader::readBlock(uint64_t pos, FaceDataHeader fdh, Res res, bool premultiply,
                                    bool allowTiled) {
    const uint32_t bs = fdh.blocksize();
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    if (!_in->contains(pos, bs)) {
        failed(inflate_eof);
        return 0;
    }
    switch (fdh.encoding()) {
        case enc_constant: {
            std::vector<uint8_t> pixel(size_t(psize), 0);
            if (bs < uint32_t(psize) ||
                _in->readAt(pos, pixel.data(), size_t(psize)) != size_t(psize)) {
                failed(inflate_eof);
                return 0;
            }
            if (premultiply) premult(pixel.data(), 1);
            return new ConstantFace(std::move(pixel), psize);
        }
        case enc_zipped:
        case enc_diffzipped: {
            // The limit on the exponent keeps the 64-bit shift valid, and the byte limit keeps the
            // size within an int for decodeDifference(). At log2 size (14, 14), 4-byte pixels give
            // 2^30 bytes and pass, while 8-byte pixels give 2^31 and are refused.
            if (res.ulog2 < 0 || res.vlog2 < 0 || res.ulog2 + res.vlog2 > 31 ||
                (int64_t(1) << (res.ulog2 + res.vlog2)) * psize >= MaxBlockBytes) {
                failed(inflate_corrupt);
                return 0;
            }
            const uint64_t size = uint64_t(res.size()) * uint64_t(psize);
            std::vector<uint8_t> planar;
            InflateResult r = inflateBlock(*_in, pos, bs, size, planar);
            if (r != inflate_ok) {
                failed(r);
                return 0;
            }
            // Differences are undone while the channels still lie in separate planes, so this has
            // to come before interleave().
            if (fdh.encoding() == enc_diffzipped)
                PtexUtils::decodeDifference(planar.data(), int(size), dt);
            std::vector<uint8_t> data(static_cast<size_t>(size));
            PtexUtils::interleave(planar.data(), res.u() * DataSize(dt), res.u(), res.v(),
                                  data.data(), res.u() * psize, dt, _header.nchannels);
            if (premultiply) premult(data.data(), res.size());
            return new PackedFace(res, psize, std::move(data));
        }
        case enc_tiled:
            break;
    }
    if (!allowTiled || bs < uint32_t(TiledHeaderPrefixSize)) {
        failed(inflate_corrupt);
        return 0;
    }
    uint8_t prefix[TiledHeaderPrefixSize];
    if (_in->readAt(pos, prefix, sizeof(prefix)) != sizeof(prefix)) {
        failed(inflate_eof);
        return 0;
    }
    const Res tileres = Res(static_cast<int8_t>(prefix[0]), static_cast<int8_t>(prefix[1]));
    uint32_t tileheadersize;
    memcpy(&tileheadersize, prefix + 2, 4);
    // Tiles may not exceed the face, and a log2 difference of at most 24 keeps the tile count
    // within an int. A (10, 10) face with (7, 7) tiles has 2^(3 + 3) = 64 tiles.
    if (tileres.ulog2 < 0 || tileres.vlog2 < 0 || tileres.ulog2 > res.ulog2 ||
        tileres.vlog2 > res.vlog2 ||
        (res.ulog2 - tileres.ulog2) + (res.vlog2 - tileres.vlog2) > 24 ||
        tileheadersize > bs - uint32_t(TiledHeaderPrefixSize)) {
        failed(inflate_corrupt);
        return 0;
    }
    const int ntiles = res.ntiles(tileres);
    // Every tile block holds at least one byte, so the block bounds the tile count (and the
    // memory spent on tiles).
    const uint32_t tilebytes = bs - uint32_t(TiledHeaderPrefixSize) - tileheadersize;
    std::vector<uint8_t> buf;
    InflateResult r = ntiles <= MaxTiles && uint32_t(ntiles) <= tilebytes
                          ? inflateBlock(*_in, pos + TiledHeaderPrefixSize, tileheadersize,
                                         uint64_t(ntiles) * FaceDataHeaderSize, buf)
                          : inflate_corrupt;
    if (r != inflate_ok) {
        failed(r);
        return 0;
    }
    std::vector<FaceDataHeader> fdhs(static_cast<size_t>(ntiles));
    memcpy(fdhs.data(), buf.data(), buf.size());
    std::vector<uint64_t> tilepos(static_cast<size_t>(ntiles));
    const uint64_t end = pos + bs;
    uint64_t p = pos + TiledHeaderPrefixSize + tileheadersize;
    for (int t = 0; t < ntiles; t++) {
        const uint64_t size = fdhs[size_t(t)].blocksize();
        // Unlike a bad block in level(), one tile reaching past the block rejects the whole face.
        if (size > end - p) {
            failed(inflate_eof);
            return 0;
        }
        tilepos[size_t(t)] = p;
        p += size;
    }
    return new FileTiledFace(*this, res, tileres, premultiply, std::move(fdhs), std::move(tilepos));
}

PTEX_NAMESPACE_END
