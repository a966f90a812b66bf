/*
 * Gives one TexelBlock view of face data, whatever texture class holds it. The constructor looks
 * for a PtexReader once; block() and tile() then use its direct calls, or else getData() and
 * getTile() with the object wrapped by describe().
 */
#include "PtexFaceAccess.h"

#include "PtexReader.h"

PTEX_NAMESPACE_BEGIN

namespace {

// A block of another texture's face data object.
TexelBlock describe(PtexFaceData* d) {
    TexelBlock b;
    if (!d) return b;
    // Set for every kind here, while PtexReader::describe sets it for tiled data only.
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
    : _tex(tex), _reader(dynamic_cast<PtexReader*>(tex)), _infos(0) {
    if (_reader) _infos = _reader->faceInfos();
}

TexelBlock FaceAccess::block(int f, Res res) const {
    if (_reader) return _reader->texelBlock(f, res);
    return describe(_tex->getData(f, res));
}

TexelBlock FaceAccess::tile(const TexelBlock& b, int i) const {
    if (_reader) return _reader->tileBlock(b, i);
    return describe(b.object ? b.object->getTile(i) : nullptr);
}

PTEX_NAMESPACE_END
