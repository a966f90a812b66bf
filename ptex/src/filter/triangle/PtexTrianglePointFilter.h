#pragma once
// The triangle point filter: the texel triangle of the full resolution under (u, v).

#include <Ptexture.h>

#include "filter/common/PtexFilterStorage.h"

#include "filter/common/PtexFaceAccess.h"

PTEX_NAMESPACE_BEGIN

class PtexTrianglePointFilter : public PtexFilter, public FilterStorage {
public:
    explicit PtexTrianglePointFilter(PtexTexture* tex);

    void release() override { delete this; }
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
              float vw1, float uw2, float vw2, float width = 1, float blur = 0) override;

protected:
    ~PtexTrianglePointFilter() override = default;

private:
    const char* loadedTexel(int faceid, const FaceInfo& info, int x, int y) const;

    FaceAccess _fa;
    int _psize;  // bytes per texel, 0 for a data type with no size
};

PTEX_NAMESPACE_END
