// A texture of another kind than our reader: it forwards every call to a texture it wraps, so
// that the filters reach the data through the public interface.
#pragma once

#include <Ptexture.h>

namespace vez::test {

class ForwardingTexture : public PtexTexture {
public:
    explicit ForwardingTexture(PtexTexture* t) : t_(t) {}
    void release() override { delete this; }
    const char* path() override { return t_->path(); }
    Info getInfo() override { return t_->getInfo(); }
    Ptex::MeshType meshType() override { return t_->meshType(); }
    Ptex::DataType dataType() override { return t_->dataType(); }
    Ptex::BorderMode uBorderMode() override { return t_->uBorderMode(); }
    Ptex::BorderMode vBorderMode() override { return t_->vBorderMode(); }
    Ptex::EdgeFilterMode edgeFilterMode() override { return t_->edgeFilterMode(); }
    int alphaChannel() override { return t_->alphaChannel(); }
    int numChannels() override { return t_->numChannels(); }
    int numFaces() override { return t_->numFaces(); }
    bool hasEdits() override { return t_->hasEdits(); }
    bool hasMipMaps() override { return t_->hasMipMaps(); }
    PtexMetaData* getMetaData() override { return t_->getMetaData(); }
    const Ptex::FaceInfo& getFaceInfo(int f) override { return t_->getFaceInfo(f); }
    void getData(int f, void* buffer, int stride) override { t_->getData(f, buffer, stride); }
    void getData(int f, void* buffer, int stride, Ptex::Res res) override {
        t_->getData(f, buffer, stride, res);
    }
    PtexFaceData* getData(int f) override { return faceData(t_->getData(f)); }
    PtexFaceData* getData(int f, Ptex::Res res) override { return faceData(t_->getData(f, res)); }
    void getPixel(int f, int u, int v, float* result, int firstchan, int nchannels) override {
        t_->getPixel(f, u, v, result, firstchan, nchannels);
    }
    void getPixel(int f, int u, int v, float* result, int firstchan, int nchannels,
                  Ptex::Res res) override {
        t_->getPixel(f, u, v, result, firstchan, nchannels, res);
    }

protected:
    ~ForwardingTexture() override = default;
    // The face data handed out for the wrapped texture's d (which may be null).
    virtual PtexFaceData* faceData(PtexFaceData* d) { return d; }
    PtexTexture* wrapped() const { return t_; }

private:
    PtexTexture* t_;
};

}  // namespace vez::test
