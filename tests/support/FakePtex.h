/*
 * Stands in for the Ptex and host interfaces that shading calls, without files or a renderer. A
 * test sets the public fields, shades, and reads back what was recorded: FakeTexture reports the
 * layout, FakeHitObject hands out the FakeSpace that moves the hit point, and FakeFilter notes the
 * face and (u, v) it receives. The fakes own nothing they point to, so the test keeps them alive.
 */
#pragma once
// A texture that reports a chosen layout and a filter that writes known channel values,
// counting its calls; and host objects that hand out (or withhold) the object space.

#include <atomic>
#include <vector>

#include <Ptexture.h>
#include <lorvo/LorvoShading.h>

namespace vez::test {

class FakeTexture final : public PtexTexture {
public:
    int channels = 3, alpha = -1, faces = 100;
    Ptex::MeshType mesh = Ptex::mt_quad;

    // Does nothing, because tests hold the fakes as members or locals and they must not delete
    // themselves.
    void release() override {}
    const char* path() override { return "fake"; }
    Info getInfo() override {
        // Filled by position, so the values must follow the field order of Ptex's Info. The fields
        // are read on each call, and a test may change the layout between evaluations.
        return {mesh,           Ptex::dt_float, Ptex::m_clamp, Ptex::m_clamp,
                Ptex::efm_none, alpha,          channels,      faces};
    }
    Ptex::MeshType meshType() override { return mesh; }
    Ptex::DataType dataType() override { return Ptex::dt_float; }
    Ptex::BorderMode uBorderMode() override { return Ptex::m_clamp; }
    Ptex::BorderMode vBorderMode() override { return Ptex::m_clamp; }
    Ptex::EdgeFilterMode edgeFilterMode() override { return Ptex::efm_none; }
    int alphaChannel() override { return alpha; }
    int numChannels() override { return channels; }
    int numFaces() override { return faces; }
    bool hasEdits() override { return false; }
    bool hasMipMaps() override { return false; }
    PtexMetaData* getMetaData() override { return nullptr; }
    const Ptex::FaceInfo& getFaceInfo(int) override { return info_; }
    void getData(int, void*, int) override {}
    void getData(int, void*, int, Ptex::Res) override {}
    PtexFaceData* getData(int) override { return nullptr; }
    PtexFaceData* getData(int, Ptex::Res) override { return nullptr; }
    void getPixel(int, int, int, float*, int, int) override {}
    void getPixel(int, int, int, float*, int, int, Ptex::Res) override {}

private:
    Ptex::FaceInfo info_;
};

// Writes channel i as (i + 1) / 10 unless `silent`.
class FakeFilter final : public PtexFilter {
public:
    bool silent = false;
    // Only the counter is atomic. The fields below are plain, so use them in tests that evaluate
    // on one thread.
    std::atomic<int> calls{0};
    int maxChannels = 0;
    int lastFace = -1;
    float lastU = 0, lastV = 0;

    void release() override {}
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float,
              float, float, float, float, float) override {
        ++calls;
        // Recorded before the silent check, so a silent filter still shows that it was called,
        // where and with how many channels.
        if (nchannels > maxChannels) maxChannels = nchannels;
        lastFace = faceid, lastU = u, lastV = v;
        if (silent) return;
        // Depends on the file's channel number, not the position in the buffer: channel 0 gives
        // 0.1 and channel 255 gives 25.6.
        for (int i = 0; i < nchannels; ++i) result[i] = float(firstchan + i + 1) / 10.0f;
    }
};

// Object space = world space moved by -offset; counts its calls unless told not to (a shared
// counter would tie render threads together).
class FakeSpace final : public LUtils::ObjectSpaceInterface {
public:
    LUtils::Vector3 offset;
    bool counting = true;
    mutable std::atomic<int> calls{0};
    using V = LUtils::Vector3;
    V toWorldSpace(const LUtils::ShadingContext&, const V& p) const override { return p; }
    // Vectors and normals pass through unchanged, since a pure translation moves only points.
    V vectorToObjectSpace(const LUtils::ShadingContext&, const V& v) const override { return v; }
    V vectorToWorldSpace(const LUtils::ShadingContext&, const V& v) const override { return v; }
    V normalToObjectSpace(const LUtils::ShadingContext&, const V& n) const override { return n; }
    V normalToWorldSpace(const LUtils::ShadingContext&, const V& n) const override { return n; }
    V toObjectSpace(const LUtils::ShadingContext&, const V& p) const override {
        if (counting) ++calls;
        return V(p.x - offset.x, p.y - offset.y, p.z - offset.z);
    }
};

class FakeHitObject final : public LUtils::LorvoObject {
public:
    explicit FakeHitObject(LUtils::ObjectSpaceInterface* space) : space_(space) {}
    void* getInterface(uint64_t id) override {
        // A null space_ makes the object look like one without an object space. The pointer passes
        // through void*, so the caller must cast it back to ObjectSpaceInterface.
        return id == LUtils::kObjectSpaceInterfaceId ? space_ : nullptr;
    }

private:
    LUtils::ObjectSpaceInterface* space_;
};

}  // namespace vez::test
