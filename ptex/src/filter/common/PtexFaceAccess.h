#ifndef PtexFaceAccess_h
#define PtexFaceAccess_h

// How the filters read a texture: face infos and the texels of one face at one resolution,
// without allocation or reference counting on our own reader. Any other PtexTexture is read
// through its public calls.

#include <Ptexture.h>

#include "read/PtexReader.h"
#include "read/PtexReaderBlocks.h"
#include "read/PtexTexelBlock.h"

PTEX_NAMESPACE_BEGIN

class FaceAccess {
public:
    explicit FaceAccess(PtexTexture* tex);

    PtexTexture* texture() const { return _tex; }
    DataType dataType() const { return _dt; }
    // False for a data type outside the enumeration (a damaged file): it has no texel size.
    bool knownDataType() const { return int(_dt) >= int(dt_uint8) && int(_dt) <= int(dt_float); }
    int numChannels() const { return _nchan; }
    int numFaces() const { return _nfaces; }
    // Face f must be in range.
    const FaceInfo& faceInfo(int f) const { return _infos ? _infos[f] : _tex->getFaceInfo(f); }
    // The face at res as getData(f, res) presents it; constant zero data for errors. Give it
    // back with done().
    __attribute__((always_inline)) TexelBlock block(int f, Res res) const {
        return _reader ? _reader->texelBlock(f, res) : otherBlock(f, res);
    }
    // The same for face f whose info is fi (from faceInfo(f)).
    __attribute__((always_inline)) TexelBlock block(int f, const FaceInfo& fi, Res res) const {
        return _reader ? _reader->texelBlock(f, fi, res) : otherBlock(f, res);
    }
    // Tile i of a tiled block (constant or packed); give it back with done().
    TexelBlock tile(const TexelBlock& b, int i) const {
        return _reader ? _reader->tileBlock(b, i) : otherTile(b, i);
    }
    // True when blocks stay valid after done() for as long as the texture is held (our reader);
    // those of other textures are released there.
    bool keepsBlocks() const { return _reader != nullptr; }
    void done(TexelBlock& b) const {
        if (b.object && !_reader) b.object->release();
        b.object = nullptr;
    }
    // Channels firstchan .. firstchan+n-1 of texel (u, v) of face f at res, normalised as
    // getPixel gives them (u and v are clamped to the data). f must be in range, firstchan and
    // n within the pixel.
    void pixel(int f, int u, int v, Res res, float* result, int firstchan, int n) const;
    // n channels of the texel at px normalised as pixel() gives them.
    void normalise(const void* px, float* result, int n) const;
    // The face's constant value (its 1x1 data), channels firstchan .. firstchan+n-1 normalised;
    // false, with nothing written, when there is none.
    bool constantValue(int f, float* result, int firstchan, int n) const;

private:
    TexelBlock otherBlock(int f, Res res) const;
    TexelBlock otherTile(const TexelBlock& b, int i) const;

    PtexTexture* _tex;
    PtexReader* _reader;     // null for textures of other kinds
    const FaceInfo* _infos;  // our reader's face infos
    DataType _dt;
    int _nchan, _nfaces, _psize;
};

PTEX_NAMESPACE_END

#endif
