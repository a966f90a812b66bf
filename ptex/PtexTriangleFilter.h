#ifndef PTEX_TRIANGLE_FILTER_H
#define PTEX_TRIANGLE_FILTER_H

#include <Ptexture.h>

namespace Ptex {

// Filter for triangle-mesh textures: the point filter for type 0, the
// triangle kernel filter for every other type value.
PtexFilter* newTriangleFilter(PtexTexture* tex, const PtexFilter::Options& opts);

}  // namespace Ptex

#endif
