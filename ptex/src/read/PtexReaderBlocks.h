#ifndef PtexReaderBlocks_h
#define PtexReaderBlocks_h

// Loaded blocks that are more than texels: tiled faces (read from the file, or reductions of
// a tiled face), and the face data views handed out through the public interface.

#include <stddef.h>

#include <atomic>
#include <new>

#include <Ptexture.h>

#include "format/PtexIO.h"
#include "read/PtexReaderSlots.h"
#include "read/PtexTexelBlock.h"

PTEX_NAMESPACE_BEGIN

class PtexReader;

// A tiled face in the arena; each tile is loaded when first needed.
struct TiledBlock {
    Res res, tileres;
    int ntilesu, ntiles;
    bool premult;              // file tiles: premultiply what is read
    uint64_t data;             // file tiles: where their blocks start
    const TiledBlock* source;  // a reduction: the tiled face it reduces; null for file tiles
    int axis;                  // a reduction: 0 halves u, 1 halves v
    std::atomic<Word>* tiles;  // ntiles words
};

// How the filters see a tiled block. Inline: a block returned through memory by a call is read
// back wider than it was written, which stalls.
inline TexelBlock tiledTexelBlock(const TiledBlock* tb) {
    TexelBlock b;
    b.kind = TexelBlock::kTiled;
    b.res = tb->res;
    b.tileres = tb->tileres;
    b.data = tb;
    return b;
}

// Face data objects for callers of the public interface: light views of loaded blocks,
// deleted by release(). One is made for every getData call, so their memory is kept per thread
// for the next one rather than taken from the heap each time; null when none can be had.
class ViewBase : public PtexFaceData {
public:
    void release() override { delete this; }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
};

class ConstantView : public ViewBase {
public:
    ConstantView(const void* pixel, int psize) : _pixel(pixel), _psize(psize) {}
    bool isConstant() override { return true; }
    Res res() override { return Res(0, 0); }
    void getPixel(int, int, void* result) override;
    void* getData() override { return const_cast<void*>(_pixel); }
    bool isTiled() override { return false; }
    Res tileRes() override { return Res(0, 0); }
    PtexFaceData* getTile(int) override { return nullptr; }

private:
    const void* _pixel;
    int _psize;
};

class PackedView : public ViewBase {
public:
    PackedView(const void* data, Res res, int psize) : _data(data), _res(res), _psize(psize) {}
    bool isConstant() override { return false; }
    Res res() override { return _res; }
    void getPixel(int u, int v, void* result) override;
    void* getData() override { return const_cast<void*>(_data); }
    bool isTiled() override { return false; }
    Res tileRes() override { return _res; }
    PtexFaceData* getTile(int) override { return nullptr; }

private:
    const void* _data;
    Res _res;
    int _psize;
};

class TiledView : public ViewBase {
public:
    TiledView(PtexReader& reader, const TiledBlock* tb) : _reader(reader), _tb(tb) {}
    bool isConstant() override { return false; }
    Res res() override { return _tb->res; }
    void getPixel(int u, int v, void* result) override;
    void* getData() override { return nullptr; }
    bool isTiled() override { return true; }
    Res tileRes() override { return _tb->tileres; }
    PtexFaceData* getTile(int tile) override;

private:
    PtexReader& _reader;
    const TiledBlock* _tb;
};

// A view of a loaded word at res (packed and tiled words have that res); when memory for
// the view cannot be had, a shared zero pixel that release() leaves alone.
PtexFaceData* makeView(PtexReader& reader, Word w, Res res);
// The error data: an all-zero constant pixel of psize bytes.
PtexFaceData* errorView(int psize);

PTEX_NAMESPACE_END

#endif
