/*
 * Returns a null filter whatever texture and options it is given.
 */
#include "PtexTriangleFilter.h"

namespace Ptex {

PtexFilter* newTriangleFilter(PtexTexture*, const PtexFilter::Options&) {
    return nullptr;
}

}  // namespace Ptex
