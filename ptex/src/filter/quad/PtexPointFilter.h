/*
 * Each call reads a single texel, ignoring the footprint, width and blur, and writes zeros for
 * requested channels the texture lacks.
 */
#pragma once
// The quad point filter: the nearest texel of the face's full resolution.

#include <Ptexture.h>

#include "filter/common/PtexFilterStorage.h"

#include "filter/common/PtexFaceAccess.h"

PTEX_NAMESPACE_BEGIN

class PtexPointFilter : public PtexFilter, public FilterStorage {
public:
    explicit PtexPointFilter(PtexTexture* tex);

    void release() override { delete this; }
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
              float vw1, float uw2, float vw2, float width = 1, float blur = 0) override;

protected:
    // Protected, so outside code has to end the object's life through release().
    ~PtexPointFilter() override = default;

private:
    FaceAccess _fa;
};

PTEX_NAMESPACE_END
