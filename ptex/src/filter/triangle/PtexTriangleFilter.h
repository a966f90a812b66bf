#ifndef PTEX_TRIANGLE_FILTER_H
#define PTEX_TRIANGLE_FILTER_H

#include <Ptexture.h>

#include "filter/common/PtexFilterStorage.h"

#include "filter/common/PtexFaceAccess.h"

PTEX_NAMESPACE_BEGIN

// Filter for triangle-mesh textures: the point filter for type 0, the
// triangle kernel filter for every other type value. Null for a null texture.
PtexFilter* newTriangleFilter(PtexTexture* tex, const PtexFilter::Options& opts);

// The triangle kernel filter: a Gaussian over the footprint ellipse, split across face edges
// and read at one mip level per face. eval keeps its state on the stack, so one object may be
// evaluated from several threads at once.
class PtexTriangleFilter : public PtexFilter, public FilterStorage {
public:
    explicit PtexTriangleFilter(PtexTexture* tex);

    void release() override { delete this; }
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
              float vw1, float uw2, float vw2, float width = 1, float blur = 0) override;

protected:
    ~PtexTriangleFilter() override = default;

private:
    FaceAccess _fa;
    int _nchan;
    int _numFaces;
    DataType _dt;
    bool _halfLanes;
};

PTEX_NAMESPACE_END

#endif
