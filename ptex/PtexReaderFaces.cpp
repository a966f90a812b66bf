/*
 * Serves pixels of a face that is split into tiles. A request is clamped to the face, turned into
 * a tile index and a position inside that tile, and passed on to the tile object. Tile pointers
 * sit in an atomic array that starts out null; getTile() fills an entry under the mutex and
 * publishes it for later callers.
 */
#include "PtexReaderFaces.h"

#include <new>

PTEX_NAMESPACE_BEGIN

TiledFace::TiledFace(Res res, Res tileres, int psize, PtexFaceData* errorTile,
                     std::recursive_mutex& mutex)
    : _res(res),
      _tileres(tileres),
      _ntilesu(res.ntilesu(tileres)),
      _ntilesv(res.ntilesv(tileres)),
      _psize(psize),
      _errorTile(errorTile),
      _mutex(mutex),
      _tiles(new std::atomic<PtexFaceData*>[size_t(_ntilesu) * size_t(_ntilesv)]) {
    for (int i = 0; i < ntiles(); i++) _tiles[i].store(0, std::memory_order_relaxed);
}

TiledFace::~TiledFace() {
    for (int i = 0; i < ntiles(); i++) {
        PtexFaceData* t = _tiles[i].load(std::memory_order_relaxed);
        // The error tile is shared and may fill several entries, so it is not deleted here; null
        // entries are harmless to delete.
        if (t != _errorTile) delete static_cast<ReaderFace*>(t);
    }
}

PtexFaceData* TiledFace::getTile(int tile) {
    if (tile < 0 || tile >= ntiles()) return _errorTile;
    PtexFaceData* t = _tiles[tile].load(std::memory_order_acquire);
    if (t) return t;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Another thread may have built this tile while we waited for the mutex.
    t = _tiles[tile].load(std::memory_order_relaxed);
    if (t) return t;
    try {
        t = buildTile(tile);
    } catch (const std::bad_alloc&) {
        t = 0;
    }
    // A failure is not stored, so the next request tries to build the tile again.
    if (!t) return _errorTile;
    _tiles[tile].store(t, std::memory_order_release);
    return t;
}

void TiledFace::getPixel(int u, int v, void* result) {
    u = u < 0 ? 0 : (u >= _res.u() ? _res.u() - 1 : u);
    v = v < 0 ? 0 : (v >= _res.v() ? _res.v() - 1 : v);
    // With tiles 16 wide (ulog2 4), u = 37 gives tile column 2 and local u = 37 - 32 = 5.
    const int tu = u >> _tileres.ulog2, tv = v >> _tileres.vlog2;
    getTile(tv * _ntilesu + tu)
        ->getPixel(u - (tu << _tileres.ulog2), v - (tv << _tileres.vlog2), result);
}

PTEX_NAMESPACE_END
