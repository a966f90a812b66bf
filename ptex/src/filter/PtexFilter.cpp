// PtexFilter::getFilter: picks the filter for a texture's mesh type and the options.

#include <cstddef>
#include <cstring>

#include <Ptexture.h>

#include "filter/quad/PtexPointFilter.h"
#include "filter/quad/PtexSeparableFilter.h"
#include "filter/triangle/PtexTriangleFilter.h"

PTEX_NAMESPACE_BEGIN

namespace {

// The type as an int: callers pass values outside the enumeration (e.g. -1), which must not be
// read through the enum type.
int filterTypeValue(const PtexFilter::Options& opts) {
    int type;
    std::memcpy(&type, &opts.filter, sizeof type);
    return type;
}

PtexFilter* newQuadFilter(PtexTexture* tex, const PtexFilter::Options& opts) {
    switch (filterTypeValue(opts)) {
        case PtexFilter::f_point:
            return new PtexPointFilter(tex);
        case PtexFilter::f_bilinear:
            return new PtexSeparableFilter(tex, opts, ks_bilinear, 0);
        case PtexFilter::f_gaussian:
            return new PtexSeparableFilter(tex, opts, ks_gaussian, 0);
        case PtexFilter::f_bicubic:
            return new PtexSeparableFilter(tex, opts, ks_bicubic, opts.sharpness);
        case PtexFilter::f_bspline:
            return new PtexSeparableFilter(tex, opts, ks_bicubic, 0);
        case PtexFilter::f_catmullrom:
            return new PtexSeparableFilter(tex, opts, ks_bicubic, 1);
        case PtexFilter::f_mitchell:
            return new PtexSeparableFilter(tex, opts, ks_bicubic, 2.f / 3.f);
        default:
            // f_box, and every value outside the enumeration.
            return new PtexSeparableFilter(tex, opts, ks_box, 0);
    }
}

}  // namespace

PtexFilter* PtexFilter::getFilter(PtexTexture* tex, const Options& opts) {
    if (!tex) return nullptr;
    Options o = opts;
    // Callers built with the older, shorter struct have no noedgeblend field.
    if (o.__structSize < int(offsetof(Options, noedgeblend))) o.noedgeblend = false;
    switch (tex->meshType()) {
        case mt_quad:
            return newQuadFilter(tex, o);
        case mt_triangle:
            return newTriangleFilter(tex, o);
        default:
            return nullptr;
    }
}

PTEX_NAMESPACE_END
