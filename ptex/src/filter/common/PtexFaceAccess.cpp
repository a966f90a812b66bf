/*
 * Reads texels of a texture's faces as floats, whichever layout holds them. A read gets the face's
 * block at the wanted resolution, goes on to one tile if the block is tiled, and converts the
 * channels from the stored type. Blocks and tiles are given back with done() after the values are
 * copied out. An unknown data type makes the texel size zero, and then pixel() gives zeros and
 * constantValue() fails.
 */
#include "filter/common/PtexFaceAccess.h"

#include <cstring>
#include "read/PtexReader.h"

#include <PtexHalf.h>

#include "PtexUtils.h"
#include "util/PtexConvert.h"

PTEX_NAMESPACE_BEGIN

namespace {

// A block of another texture's face data object.
TexelBlock describe(PtexFaceData* d) {
    TexelBlock b;
    if (!d) return b;
    b.object = d;
    if (d->isTiled()) {
        b.kind = TexelBlock::kTiled;
        b.res = d->res();
        b.tileres = d->tileRes();
    } else {
        b.kind = d->isConstant() ? TexelBlock::kConstant : TexelBlock::kPacked;
        b.res = d->res();
        b.data = d->getData();
    }
    return b;
}

}  // namespace

FaceAccess::FaceAccess(PtexTexture* tex)
    : _tex(tex),
      _reader(PtexReader::of(tex)),
      _infos(0),
      _dt(tex->dataType()),
      _nchan(tex->numChannels()),
      _nfaces(tex->numFaces()),
      // A texture of an unknown data type reads as zeros.
      _psize(knownDataType() ? DataSize(_dt) * _nchan : 0) {
    if (_reader) _infos = _reader->faceInfos();
}

TexelBlock FaceAccess::otherBlock(int f, Res res) const {
    return describe(_tex->getData(f, res));
}

TexelBlock FaceAccess::otherTile(const TexelBlock& b, int i) const {
    return describe(b.object ? b.object->getTile(i) : nullptr);
}

namespace {

// Texel (u, v) of a constant or packed block, u and v clamped to it; null without data.
const uint8_t* texelOf(const TexelBlock& b, int u, int v, int psize) {
    if (!b.data) return nullptr;
    const uint8_t* d = static_cast<const uint8_t*>(b.data);
    // A constant block holds one texel for the whole face, so u and v do not matter.
    if (b.isConstant()) return d;
    u = u < 0 ? 0 : (u >= b.res.u() ? b.res.u() - 1 : u);
    v = v < 0 ? 0 : (v >= b.res.v() ? b.res.v() - 1 : v);
    // Rows follow one another: in a block 8 texels wide with 3-byte texels, (3, 2) starts at byte
    // (2 * 8 + 3) * 3 = 57.
    return d + (size_t(v) * size_t(b.res.u()) + size_t(u)) * size_t(psize);
}

// n channels of a pixel, normalised as PtexUtils::convertToFloat gives them.
inline void normalised(const uint8_t* px, DataType dt, float* out, int n) {
    switch (dt) {
        case dt_uint8: {
            const float scale = OneValueInv(dt_uint8);
            for (int c = 0; c < n; c++) out[c] = float(px[c]) * scale;
            break;
        }
        case dt_uint16: {
            const float scale = OneValueInv(dt_uint16);
            for (int c = 0; c < n; c++) {
                uint16_t x;
                std::memcpy(&x, px + 2 * c, 2);
                out[c] = float(x) * scale;
            }
            break;
        }
        case dt_half:
            for (int c = 0; c < n; c++) {
                uint16_t x;
                std::memcpy(&x, px + 2 * c, 2);
                out[c] = PtexHalf::toFloat(x) * 1.0f + 0.0f;  // -0 reads as +0
            }
            break;
        case dt_float:
            std::memcpy(out, px, size_t(n) * 4);
            break;
    }
}

}  // namespace

void FaceAccess::pixel(int f, int u, int v, Res res, float* result, int firstchan, int n) const {
    if (_psize <= 0) {
        for (int c = 0; c < n; c++) result[c] = 0;
        return;
    }
    TexelBlock b = block(f, res);
    const uint8_t* px = nullptr;
    TexelBlock t;
    if (b.isTiled()) {
        const Res tr = b.tileres;
        // With a tile size that is negative or larger than the face, no tile is read, px stays
        // null and the result is zeros.
        if (tr.ulog2 >= 0 && tr.vlog2 >= 0 && tr.ulog2 <= b.res.ulog2 && tr.vlog2 <= b.res.vlog2) {
            u = u < 0 ? 0 : (u >= b.res.u() ? b.res.u() - 1 : u);
            v = v < 0 ? 0 : (v >= b.res.v() ? b.res.v() - 1 : v);
            // On a 64 x 64 face with 16 x 16 tiles, (37, 20) falls in tile column 2, row 1, so
            // tile 1 * 4 + 2 = 6, at (5, 4) within it.
            const int tu = u >> tr.ulog2, tv = v >> tr.vlog2;
            t = tile(b, tv * (b.res.u() >> tr.ulog2) + tu);
            px = texelOf(t, u - (tu << tr.ulog2), v - (tv << tr.vlog2), _psize);
        }
    } else {
        px = texelOf(b, u, v, _psize);
    }
    if (px)
        normalised(px + firstchan * DataSize(_dt), _dt, result, n);
    else
        for (int c = 0; c < n; c++) result[c] = 0;
    // Only now, since px points into the data of one of these two.
    done(t);
    done(b);
}

void FaceAccess::normalise(const void* px, float* result, int n) const {
    normalised(static_cast<const uint8_t*>(px), _dt, result, n);
}

bool FaceAccess::constantValue(int f, float* result, int firstchan, int n) const {
    if (_psize <= 0) return false;
    // Asks for the face at 1 x 1 texels and takes the first texel, be the block constant or
    // packed; a tiled block or one without data returns false and leaves result untouched.
    TexelBlock b = block(f, Res(0, 0));
    const void* px = b.isTiled() ? nullptr : b.data;
    if (px) {
        const float one = OneValueInv(_dt);
        for (int c = 0; c < n; c++) result[c] = PtexUtils::rawToFloat(px, _dt, firstchan + c) * one;
    }
    done(b);
    return px != nullptr;
}

PTEX_NAMESPACE_END
