#ifndef PtexReaderFaces_h
#define PtexReaderFaces_h

// The face data objects the reader hands out: constant, packed and tiled. All of them are
// owned by the texture; release() does nothing.

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

class ReaderFace : public PtexFaceData {
public:
    ~ReaderFace() override {}
    void release() override {}
};

// One pixel, either owned or pointing into memory the texture keeps.
class ConstantFace : public ReaderFace {
    std::vector<uint8_t> _own;
    const uint8_t* _pixel;
    int _psize;

public:
    ConstantFace(const uint8_t* pixel, int psize) : _pixel(pixel), _psize(psize) {}
    ConstantFace(std::vector<uint8_t> own, int psize)
        : _own(std::move(own)), _pixel(_own.data()), _psize(psize) {}

    bool isConstant() override { return true; }
    Res res() override { return Res(0, 0); }
    void getPixel(int, int, void* result) override { memcpy(result, _pixel, size_t(_psize)); }
    void* getData() override { return const_cast<uint8_t*>(_pixel); }
    bool isTiled() override { return false; }
    Res tileRes() override { return Res(0, 0); }
    PtexFaceData* getTile(int) override { return 0; }

    const uint8_t* pixel() const { return _pixel; }
};

// Interleaved v-major texels at one resolution.
class PackedFace : public ReaderFace {
    Res _res;
    int _psize;
    std::vector<uint8_t> _data;

public:
    PackedFace(Res res, int psize, std::vector<uint8_t> data)
        : _res(res), _psize(psize), _data(std::move(data)) {}

    bool isConstant() override { return false; }
    Res res() override { return _res; }
    void getPixel(int u, int v, void* result) override {
        u = u < 0 ? 0 : (u >= _res.u() ? _res.u() - 1 : u);
        v = v < 0 ? 0 : (v >= _res.v() ? _res.v() - 1 : v);
        memcpy(result, &_data[(size_t(v) * size_t(_res.u()) + size_t(u)) * size_t(_psize)],
               size_t(_psize));
    }
    void* getData() override { return _data.data(); }
    bool isTiled() override { return false; }
    Res tileRes() override { return _res; }
    PtexFaceData* getTile(int) override { return 0; }
};

// Tiles built on first use; once built, a tile is read without a lock.
class TiledFace : public ReaderFace {
protected:
    Res _res, _tileres;
    int _ntilesu, _ntilesv;
    int _psize;
    PtexFaceData* _errorTile;
    std::recursive_mutex& _mutex;
    std::unique_ptr<std::atomic<PtexFaceData*>[]> _tiles;

    // Builds tile t (called with the mutex held); null when it cannot be read.
    virtual PtexFaceData* buildTile(int t) = 0;

public:
    TiledFace(Res res, Res tileres, int psize, PtexFaceData* errorTile,
              std::recursive_mutex& mutex);
    ~TiledFace() override;

    bool isConstant() override { return false; }
    Res res() override { return _res; }
    void getPixel(int u, int v, void* result) override;
    void* getData() override { return 0; }
    bool isTiled() override { return true; }
    Res tileRes() override { return _tileres; }
    PtexFaceData* getTile(int tile) override;

    int ntiles() const { return _ntilesu * _ntilesv; }
    int ntilesu() const { return _ntilesu; }
    int ntilesv() const { return _ntilesv; }
};

PTEX_NAMESPACE_END

#endif
