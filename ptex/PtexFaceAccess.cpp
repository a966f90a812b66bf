#include "PtexFaceAccess.h"

#include "PtexReader.h"

PTEX_NAMESPACE_BEGIN

FaceAccess::FaceAccess(PtexTexture* tex)
    : _tex(tex), _reader(dynamic_cast<PtexReader*>(tex)), _infos(0) {
    if (_reader) _infos = _reader->faceInfos();
}

TexelBlock FaceAccess::block(int f, Res res) const {
    if (_reader) return _reader->texelBlock(f, res);
    PtexFaceData* d = _tex->getData(f, res);
    TexelBlock b = PtexReader::describe(d);
    b.object = d;
    return b;
}

TexelBlock FaceAccess::tile(const TexelBlock& b, int i) const {
    PtexFaceData* t = b.object ? b.object->getTile(i) : 0;
    TexelBlock tb = PtexReader::describe(t);
    if (!_reader) tb.object = t;
    return tb;
}

PTEX_NAMESPACE_END
