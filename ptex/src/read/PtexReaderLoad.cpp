// Face data on first use: level headers, face blocks, tiles, and the D(face, res) lookup.

#include <string.h>

#include <algorithm>
#include <new>

#include "PtexUtils.h"
#include "read/PtexReader.h"
#include "read/PtexReaderBlocks.h"
#include "read/PtexReaderMeta.h"

// Turns a face and a resolution into a tagged word that leads to its texels, reading from the
// input only on first use. face() picks a stored level or hands over to reduced(). loadLevel()
// makes one word per face holding a block's place, which readBlock()'s result later replaces.
// Tiled faces repeat this one step down: readTiled() places the tiles and tileWord() loads each on
// demand. Loaded data lives in the reader's arena and goes all at once in evictLoaded(). Read
// errors pass through failed(), after which face() and tileWord() start no new block loads.
PTEX_NAMESPACE_BEGIN

namespace slot {
// One object for the whole process, built on the first call; C++ makes that first call
// thread-safe.
Waiters& waiters() {
    static Waiters w;
    return w;
}
}  // namespace slot

namespace {

// Per-thread scratch for inflated planar data, kept between blocks but not when large.
std::vector<uint8_t>& scratch() {
    // Each call on a thread returns the same vector, so bytes inflated into it last only until the
    // next block inflated through scratch() on that thread.
    thread_local std::vector<uint8_t> buf;
    return buf;
}
// Gives the memory back once capacity passes 2^18 bytes (256 KiB); swapping with an empty vector
// frees it, where clear() would keep it. Call it only after the last use of pointers into the
// buffer.
void trimScratch(std::vector<uint8_t>& buf) {
    if (buf.capacity() > (size_t(1) << 18)) std::vector<uint8_t>().swap(buf);
}
}  // namespace

size_t PtexReader::loadedBytes() const {
    ReaderMetaData* m = _meta.load(std::memory_order_acquire);
    return _arena.bytes() + (m ? m->bytes() : 0);
}

// Frees everything loaded, so pointers and words handed out earlier dangle afterwards: no other
// thread may be using the reader's data meanwhile. The face words of each level need no reset of
// their own, since they live in the arena and go with it.
void PtexReader::evictLoaded() {
    delete _meta.exchange(nullptr);
    _arena.clear();
    // These slots are members that outlive the arena, so they must go back to Empty or the next
    // lookup would follow a pointer into freed memory.
    if (_levels)
        for (int l = 0; l < _header.nlevels; l++)
            _levels[l].store(slot::Empty, std::memory_order_relaxed);
    _rfaceids.store(slot::Empty, std::memory_order_relaxed);
    _reductions.store(slot::Empty, std::memory_order_relaxed);
}

// The exchange lets just the first failure report, even when several threads fail together; later
// ones only get the error word. A failed reopen has its own message, which is preferred because
// the read itself shows up merely as short. A stream that ended short is reported as corrupt.
Word PtexReader::failed(InflateResult r) {
    if (!_failed.exchange(true)) {
        std::string why = _source ? _source->takeReopenError() : std::string();
        if (!why.empty())
            report(why);
        else
            readError(r == inflate_ok || r == inflate_short ? inflate_corrupt : r, nullptr);
    }
    return errorWord();
}

// Builds the level's table of words without reading any face block. The Level is published only by
// the word returned at the end, so until then its contents can be written without ordering.
// Returns null on failure.
const PtexReader::Level* PtexReader::loadLevel(int l) {
    const Word w = slot::loadOnce(_levels[l], [&](Word) -> Word {
        const LevelInfo& li = _levelinfo[size_t(l)];
        const size_t n = li.nfaces;
        Level* lv = static_cast<Level*>(_arena.alloc(sizeof(Level)));
        std::atomic<Word>* words =
            static_cast<std::atomic<Word>*>(_arena.alloc(std::max<size_t>(n, 1) * sizeof(Word)));
        if (!lv || !words) return failed(inflate_nomem);
        std::vector<uint8_t>& buf = scratch();
        if (n > 0) {
            InflateResult r = inflateBlock(*_in, _levelpos[size_t(l)], li.levelheadersize,
                                           uint64_t(n) * FaceDataHeaderSize, buf);
            if (r != inflate_ok) return failed(r);
        }
        const FaceDataHeader* fdh = reinterpret_cast<const FaceDataHeader*>(buf.data());
        // Block positions; a block reaching past its level is unreadable. Blocks the words
        // cannot place, and edited faces, go to the far table.
        const uint64_t start = _levelpos[size_t(l)] + li.levelheadersize;
        // The level's data size counts its header too. With a level at 1000, a header of 40 and a
        // data size of 300, blocks start at 1040 and end at 1300.
        const uint64_t end = _levelpos[size_t(l)] + li.leveldatasize;
        std::vector<FarBlock> far;
        uint64_t pos = start;
        try {
            for (size_t i = 0; i < n; i++) {
                const uint64_t size = fdh[i].blocksize();
                // Comparing with the room left avoids overflow in pos + size. With blocks of 100
                // and 200 in a range from 1040 to 1300, the first leaves 160 bytes, so the second
                // does not fit and pos moves to the end; any later non-empty block is then outside
                // as well.
                const bool inside = size <= end - pos;
                if (inside && slot::fitsFileBlock(pos - start)) {
                    new (&words[i]) std::atomic<Word>(slot::fileBlock(pos - start, fdh[i].data));
                } else {
                    new (&words[i]) std::atomic<Word>(slot::farBlock(uint32_t(far.size())));
                    // The position for an unreadable block is 2^60 - 1: past the end of any real
                    // file, yet small enough that adding a block size cannot wrap. The error thus
                    // arises only if that face is asked for, and the rest of the level stays
                    // usable.
                    far.push_back(FarBlock{inside ? pos : UINT64_MAX >> 4, fdh[i]});
                }
                pos = inside ? pos + size : end;
            }
            if (l == 0)
                for (const FaceEdit& e : _faceedits) {
                    // Edits replace the words just built, so this has to follow the loop above.
                    // When a face was edited more than once, the last entry in the list wins.
                    words[e.faceid].store(slot::farBlock(uint32_t(far.size())),
                                          std::memory_order_relaxed);
                    far.push_back(FarBlock{e.pos, e.fdh});
                }
        } catch (const std::bad_alloc&) {
            return failed(inflate_nomem);
        }
        // The block headers were read straight from the scratch buffer, so it may be trimmed only
        // now that they are copied into words and far entries.
        trimScratch(buf);
        FarBlock* table = nullptr;
        if (!far.empty()) {
            table = static_cast<FarBlock*>(_arena.alloc(far.size() * sizeof(FarBlock)));
            if (!table) return failed(inflate_nomem);
            std::copy(far.begin(), far.end(), table);
        }
        lv->nfaces = uint32_t(n);
        lv->data = start;
        lv->far = table;
        lv->words = words;
        return slot::make(lv, slot::Packed);
    });
    return isError(w) ? nullptr : slot::pointer<const Level>(w);
}

// Builds the map from face id to the index that face() uses in the reduced levels. The map has to
// match the order in which the file stores those levels, hence the use of infos from before the
// edits.
const uint32_t* PtexReader::loadRfaceids() {
    const Word w = slot::loadOnce(_rfaceids, [&](Word) -> Word {
        const size_t n = _header.nfaces;
        uint32_t* ids = static_cast<uint32_t*>(_arena.alloc(n * sizeof(uint32_t)));
        if (!ids) return failed(inflate_nomem);
        try {
            // From the face infos before any edit: undone latest first, so each face ends
            // with the record of the face info block.
            std::vector<FaceInfo> stored;
            const FaceInfo* infos = _faceinfo.data();
            if (!_replacedinfo.empty()) {
                stored.assign(infos, infos + n);
                // If face 7 went from A to B to C, the list holds A and then B. Walking it
                // backwards writes B first and A last, which is the stored record.
                for (auto r = _replacedinfo.rbegin(); r != _replacedinfo.rend(); ++r)
                    stored[r->faceid] = r->info;
                infos = stored.data();
            }
            // genRfaceids also fills the opposite mapping, which is dropped here.
            std::vector<uint32_t> faceids(n);
            PtexUtils::genRfaceids(infos, int(n), ids, faceids.data());
        } catch (const std::bad_alloc&) {
            return failed(inflate_nomem);
        }
        return slot::make(ids, slot::Packed);
    });
    return isError(w) ? nullptr : slot::pointer<const uint32_t>(w);
}

// One pointer per face, all null at first, so a face costs a full table of words only once
// reductionWord() is asked to create it.
std::atomic<PtexReader::Reductions*>* PtexReader::reductions() {
    const Word w = slot::loadOnce(_reductions, [&](Word) -> Word {
        const size_t n = _header.nfaces;
        void* mem = _arena.alloc(n * sizeof(std::atomic<Reductions*>));
        if (!mem) return failed(inflate_nomem);
        std::atomic<Reductions*>* tables = static_cast<std::atomic<Reductions*>*>(mem);
        for (size_t i = 0; i < n; i++) new (&tables[i]) std::atomic<Reductions*>(nullptr);
        return slot::make(tables, slot::Packed);
    });
    return isError(w) ? nullptr : slot::pointer<std::atomic<Reductions*>>(w);
}

// Finds the word that holds one reduction of a face. Null means that no table exists and create is
// false, or that memory ran out; neither marks the reader as failed. The resolution must not
// exceed the face's in either direction, or the index leaves the table.
std::atomic<Word>* PtexReader::reductionWord(int faceid, Res res, bool create) {
    std::atomic<Reductions*>* tables = reductions();
    if (!tables) return nullptr;
    std::atomic<Reductions*>& slotOf = tables[faceid];
    Reductions* t = slotOf.load(std::memory_order_acquire);
    const Res fres = _faceinfo[size_t(faceid)].res;
    if (!t) {
        if (!create) return nullptr;
        // Two threads may both make one; the loser's stays unused in the arena.
        const size_t n = size_t(fres.ulog2 + 1) * size_t(fres.vlog2 + 1);
        Reductions* fresh = static_cast<Reductions*>(_arena.alloc(sizeof(Reductions)));
        std::atomic<Word>* words =
            static_cast<std::atomic<Word>*>(_arena.alloc(n * sizeof(std::atomic<Word>)));
        if (!fresh || !words) return nullptr;
        for (size_t i = 0; i < n; i++) new (&words[i]) std::atomic<Word>(slot::Empty);
        fresh->ulog2 = fres.ulog2;
        fresh->words = words;
        // The table is fully set up before this release makes it visible. When another thread was
        // first, the failed exchange loads that thread's table into t, so both go on with the same
        // words.
        if (slotOf.compare_exchange_strong(t, fresh, std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            t = fresh;
    }
    // Rows run along ulog2. A face of log2 size 3 by 2 has 4 * 3 = 12 words, and the reduction 1
    // by 2 is at 2 * 4 + 1 = 9.
    return &t->words[res.vlog2 * (t->ulog2 + 1) + res.ulog2];
}

Word PtexReader::face(int faceid, Res res) {
    const FaceInfo& fi = _faceinfo[size_t(faceid)];
    // Both cases are answered by the face's constant pixel, with no block read.
    if (fi.isConstant() || res == Res(0, 0)) return slot::make(constPixel(faceid), slot::Constant);
    const int du = fi.res.ulog2 - res.ulog2, dv = fi.res.vlog2 - res.vlog2;
    int l = -1;
    uint32_t index = uint32_t(faceid);
    if (du == 0 && dv == 0) {
        l = 0;
    } else if (du == dv && !fi.hasEdits() && du > 0 && du < int(_header.nlevels)) {
        // Stored levels halve both directions together, so only equal steps can use them. A 5 by 4
        // face (log2) asked for at 3 by 2 has du = dv = 2 and looks in level 2; asked for at 3 by
        // 4 it goes to reduced(). Edited faces go there too, as the stored levels predate the
        // edit.
        const uint32_t* ids = rfaceids();
        if (!ids) return errorWord();
        // A reduced level holds only the first faces in reduced order: with nfaces of 100, indices
        // 0 to 99 are present and any other face must be reduced from its data.
        if (ids[faceid] < _levelinfo[size_t(du)].nfaces) {
            l = du;
            index = ids[faceid];
        }
    }
    if (l < 0) return reduced(faceid, res);
    // Level 0 is premultiplied as it is read (when the texture premultiplies); the writer stores
    // the reduced levels premultiplied already.
    const bool premultiply = l == 0;
    const Level* lv = level(l);
    if (!lv) return errorWord();
    std::atomic<Word>& w = lv->words[index];
    const Word cur = w.load(std::memory_order_acquire);
    if (slot::isLoaded(cur)) return cur;
    // Checked after the loaded case, so data already in memory is still served once the reader has
    // failed.
    if (isFailed()) return errorWord();
    return slot::loadOnce(w, [&](Word file) {
        if (slot::isFar(file)) {
            const FarBlock& b = lv->far[slot::farIndex(file)];
            return readBlock(b.pos, b.fdh, res, premultiply, true);
        }
        return readBlock(lv->data + slot::blockOffset(file),
                         FaceDataHeader(slot::blockHeader(file)), res, premultiply, true);
    });
}

// Decodes one block into the arena and returns its word. It serves whole faces and single tiles
// alike; res is the size of whichever is read. An input of unknown size passes the contains()
// test, so the reads below still check their own counts.
Word PtexReader::readBlock(uint64_t pos, FaceDataHeader fdh, Res res, bool premultiply,
                           bool allowTiled) {
    const uint32_t bs = fdh.blocksize();
    const int psize = _pixelsize;
    const DataType dt = DataType(_header.datatype);
    if (!_in->contains(pos, bs)) return failed(inflate_eof);
    switch (fdh.encoding()) {
        case enc_constant: {
            uint8_t* pixel = static_cast<uint8_t*>(_arena.alloc(size_t(psize)));
            if (!pixel) return failed(inflate_nomem);
            if (bs < uint32_t(psize) || _in->readAt(pos, pixel, size_t(psize)) != size_t(psize))
                return failed(inflate_eof);
            if (premultiply) premult(pixel, 1);
            return slot::make(pixel, slot::Constant);
        }
        case enc_zipped:
        case enc_diffzipped: {
            // The sum of the logs is bounded before the shift, and the byte count before
            // res.size() is used, so a bad resolution cannot overflow the size computed below.
            if (res.ulog2 < 0 || res.vlog2 < 0 || res.ulog2 + res.vlog2 > 31 ||
                (int64_t(1) << (res.ulog2 + res.vlog2)) * psize >= MaxFaceBytes)
                return failed(inflate_corrupt);
            const uint64_t size = uint64_t(res.size()) * uint64_t(psize);
            std::vector<uint8_t>& planar = scratch();
            InflateResult r = inflateBlock(*_in, pos, bs, size, planar);
            if (r != inflate_ok) return failed(r);
            // The order matters: differences were taken over planar data, so they are undone
            // before interleaving, while premult() works on whole pixels and comes after it. A 4
            // by 2 face with three 8-bit channels is 24 bytes, with planar rows of 4 bytes
            // becoming pixel rows of 12.
            if (fdh.encoding() == enc_diffzipped)
                PtexUtils::decodeDifference(planar.data(), int(size), dt);
            uint8_t* data = static_cast<uint8_t*>(_arena.alloc(size_t(size)));
            if (!data) return failed(inflate_nomem);
            PtexUtils::interleave(planar.data(), res.u() * DataSize(dt), res.u(), res.v(), data,
                                  res.u() * psize, dt, _header.nchannels);
            trimScratch(planar);
            if (premultiply) premult(data, res.size());
            return slot::make(data, slot::Packed);
        }
        case enc_tiled:
            break;
    }
    // Tiles are read with allowTiled false, so a tile that claims to be tiled itself is an error
    // and nesting stops at one level.
    if (!allowTiled) return failed(inflate_corrupt);
    return readTiled(pos, bs, res, premultiply);
}

// Reads only the tile headers and records where each tile lies; tileWord() reads the texels later.
// The block starts with two bytes of tile resolution and four bytes giving the size of the
// compressed tile headers.
Word PtexReader::readTiled(uint64_t pos, uint32_t bs, Res res, bool premultiply) {
    if (bs < uint32_t(TiledHeaderPrefixSize)) return failed(inflate_corrupt);
    uint8_t prefix[TiledHeaderPrefixSize];
    if (_in->readAt(pos, prefix, sizeof(prefix)) != sizeof(prefix)) return failed(inflate_eof);
    const Res tileres = Res(static_cast<int8_t>(prefix[0]), static_cast<int8_t>(prefix[1]));
    uint32_t tileheadersize;
    memcpy(&tileheadersize, prefix + 2, 4);
    // Since bs is known to cover the prefix, the subtraction cannot wrap. The limit of 24 on the
    // log2 tile count keeps it well within an int: a 10 by 10 face with 7 by 7 tiles gives 3 + 3 =
    // 6, or 64 tiles.
    if (tileres.ulog2 < 0 || tileres.vlog2 < 0 || tileres.ulog2 > res.ulog2 ||
        tileres.vlog2 > res.vlog2 ||
        (res.ulog2 - tileres.ulog2) + (res.vlog2 - tileres.vlog2) > 24 ||
        tileheadersize > bs - uint32_t(TiledHeaderPrefixSize))
        return failed(inflate_corrupt);
    const int ntiles = res.ntiles(tileres);
    // Every tile block holds at least one byte, so the block bounds the tile count (and the
    // memory spent on tiles).
    const uint32_t tilebytes = bs - uint32_t(TiledHeaderPrefixSize) - tileheadersize;
    if (ntiles > MaxTilesPerFace || uint32_t(ntiles) > tilebytes) return failed(inflate_corrupt);
    TiledBlock* tb = static_cast<TiledBlock*>(_arena.alloc(sizeof(TiledBlock)));
    std::atomic<Word>* tiles =
        static_cast<std::atomic<Word>*>(_arena.alloc(size_t(ntiles) * sizeof(Word)));
    if (!tb || !tiles) return failed(inflate_nomem);
    std::vector<uint8_t>& buf = scratch();
    InflateResult r = inflateBlock(*_in, pos + TiledHeaderPrefixSize, tileheadersize,
                                   uint64_t(ntiles) * FaceDataHeaderSize, buf);
    if (r != inflate_ok) return failed(r);
    const FaceDataHeader* fdh = reinterpret_cast<const FaceDataHeader*>(buf.data());
    // Tiles lie within the face's block, which is below 2^30 bytes: every word places them.
    const uint64_t start = pos + TiledHeaderPrefixSize + tileheadersize, end = pos + bs;
    uint64_t p = start;
    for (int t = 0; t < ntiles; t++) {
        const uint64_t size = fdh[t].blocksize();
        // One tile reaching past the block fails the whole face, unlike in loadLevel(), where only
        // the block concerned is unreadable.
        if (size > end - p) return failed(inflate_eof);
        new (&tiles[t]) std::atomic<Word>(slot::fileBlock(p - start, fdh[t].data));
        p += size;
    }
    trimScratch(buf);
    tb->res = res;
    tb->tileres = tileres;
    tb->ntilesu = res.ntilesu(tileres);
    tb->ntiles = ntiles;
    tb->premult = premultiply;
    tb->data = start;
    // A null source tells tileWord() that the tiles come from the file rather than from
    // buildReducedTile().
    tb->source = nullptr;
    tb->axis = 0;
    tb->tiles = tiles;
    return slot::make(tb, slot::Tiled);
}

// Returns the word of one tile, loading it on first use. The index must be below tb->ntiles, as it
// is not checked. The premultiply choice made for the face travels in tb, so each tile is treated
// as an untiled face would be.
Word PtexReader::tileWord(const TiledBlock* tb, int tile) {
    std::atomic<Word>& w = tb->tiles[tile];
    const Word cur = w.load(std::memory_order_acquire);
    if (slot::isLoaded(cur)) return cur;
    if (isFailed()) return errorWord();
    return slot::loadOnce(w, [&](Word file) {
        if (!tb->source)
            return readBlock(tb->data + slot::blockOffset(file),
                             FaceDataHeader(slot::blockHeader(file)), tb->tileres, tb->premult,
                             false);
        return buildReducedTile(tb, tile);
    });
}

PTEX_NAMESPACE_END
