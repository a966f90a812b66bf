#include "tools/TextureSource.h"

#include <algorithm>

namespace vez::tools {

TextureSource::TextureSource(PtexFiles& files, int maxRecoveries)
    : _files(files), _maxRecoveries(maxRecoveries) {}

TextureSource::~TextureSource() {
    release();
}

bool TextureSource::open(const std::string& path, std::string& error) {
    release();
    PtexTexture* t = _files.open(path, error);
    if (!t) return false;
    _path = path;
    _info = t->getInfo();
    _pixelSize = Ptex::DataSize(_info.dataType) * _info.numChannels;
    _recoveries = 0;
    _gaveUp = false;
    _held = t;
    return true;
}

void TextureSource::release() {
    if (_held) _held->release();
    _held = nullptr;
    _counting = false;
}

PtexTexture* TextureSource::texture() {
    if (!_held && !_gaveUp && !_path.empty()) {
        Ptex::String error;
        _held = _files.cache().get(_path.c_str(), error);
    }
    return _held;
}

Ptex::FaceInfo TextureSource::faceInfo(int faceid) {
    PtexTexture* t = texture();
    return t ? t->getFaceInfo(faceid) : Ptex::FaceInfo();
}

TextureSource::Read TextureSource::read(int faceid, Ptex::Res res, std::vector<uint8_t>& texels) {
    const size_t rowBytes = size_t(res.u()) * size_t(_pixelSize);
    texels.assign(rowBytes * size_t(res.v()), 0);
    if (_gaveUp) return Read::Skipped;
    // Null: the cache marked the file failed, or it cannot be opened again.
    PtexTexture* t = texture();
    if (!t) return damaged(texels);
    const uint64_t before = _files.messages().count();
    t->getData(faceid, texels.data(), int(rowBytes), res);
    if (_files.messages().count() != before) return damaged(texels);
    // Given back once a quarter of the cache's limit has been loaded since the first read of
    // this hold; the cache then drops loaded data past its limit. Not sooner: when a file's
    // face table alone passes the limit, every release drops all its loaded data, and the
    // first read after it loads the level headers again.
    const uint64_t used = _files.memUsed();
    if (!_counting) {
        _counting = true;
        _loadedFrom = used;
    } else if (used > _loadedFrom + _files.maxMem() / 4) {
        release();
    }
    return Read::Ok;
}

TextureSource::Read TextureSource::damaged(std::vector<uint8_t>& texels) {
    std::fill(texels.begin(), texels.end(), uint8_t(0));
    release();
    _files.messages().take();  // the tool counts the faces itself
    if (_recoveries >= _maxRecoveries) {
        _gaveUp = true;
        return Read::Damaged;
    }
    _recoveries++;
    _files.purge(_path);
    return Read::Damaged;
}

}  // namespace vez::tools
