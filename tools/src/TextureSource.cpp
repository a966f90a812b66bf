#include "tools/TextureSource.h"

#include <algorithm>

namespace vez::tools {

TextureSource::TextureSource(PtexFiles& files, int maxRecoveries)
    : files_(files), maxRecoveries_(maxRecoveries) {}

TextureSource::~TextureSource() {
    release();
}

bool TextureSource::open(const std::string& path, std::string& error) {
    release();
    PtexTexture* t = files_.open(path, error);
    if (!t) return false;
    path_ = path;
    info_ = t->getInfo();
    pixelSize_ = Ptex::DataSize(info_.dataType) * info_.numChannels;
    recoveries_ = 0;
    gaveUp_ = false;
    held_ = t;
    return true;
}

void TextureSource::release() {
    if (held_) held_->release();
    held_ = nullptr;
    counting_ = false;
}

PtexTexture* TextureSource::texture() {
    if (!held_ && !gaveUp_ && !path_.empty()) {
        Ptex::String error;
        held_ = files_.cache().get(path_.c_str(), error);
    }
    return held_;
}

Ptex::FaceInfo TextureSource::faceInfo(int faceid) {
    PtexTexture* t = texture();
    return t ? t->getFaceInfo(faceid) : Ptex::FaceInfo();
}

TextureSource::Read TextureSource::read(int faceid, Ptex::Res res, std::vector<uint8_t>& texels) {
    const size_t rowBytes = size_t(res.u()) * size_t(pixelSize_);
    texels.assign(rowBytes * size_t(res.v()), 0);
    if (gaveUp_) return Read::Skipped;
    // Null: the cache marked the file failed, or it cannot be opened again.
    PtexTexture* t = texture();
    if (!t) return damaged(texels);
    const uint64_t before = files_.messages().count();
    t->getData(faceid, texels.data(), int(rowBytes), res);
    if (files_.messages().count() != before) return damaged(texels);
    // Given back once a quarter of the cache's limit has been loaded since the first read of
    // this hold; the cache then drops loaded data past its limit. Not sooner: when a file's
    // face table alone passes the limit, every release drops all its loaded data, and the
    // first read after it loads the level headers again.
    const uint64_t used = files_.memUsed();
    if (!counting_) {
        counting_ = true;
        loadedFrom_ = used;
    } else if (used > loadedFrom_ + files_.maxMem() / 4) {
        release();
    }
    return Read::Ok;
}

TextureSource::Read TextureSource::damaged(std::vector<uint8_t>& texels) {
    std::fill(texels.begin(), texels.end(), uint8_t(0));
    release();
    files_.messages().take();  // the tool counts the faces itself
    if (recoveries_ >= maxRecoveries_) {
        gaveUp_ = true;
        return Read::Damaged;
    }
    recoveries_++;
    files_.purge(path_);
    return Read::Damaged;
}

}  // namespace vez::tools
