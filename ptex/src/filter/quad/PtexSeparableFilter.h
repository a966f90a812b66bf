#pragma once
// The separable quad filters (bilinear, box, Gaussian and the bicubic family).

#include <Ptexture.h>

#include "filter/common/PtexFilterStorage.h"

#include "filter/common/PtexFaceAccess.h"
#include "filter/quad/PtexKernelBuilders.h"
#include "filter/quad/PtexSeparableEval.h"

PTEX_NAMESPACE_BEGIN

// The fields every evaluation reads come first: an evaluation touches the fewest lines of a
// filter object when renderers interleave many filters.
class PtexSeparableFilter : public PtexFilter, public FilterStorage {
public:
    PtexSeparableFilter(PtexTexture* tex, const PtexFilter::Options& opts, KernelShape shape,
                        float sharpness);

    void release() override { delete this; }
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
              float vw1, float uw2, float vw2, float width = 1, float blur = 0) override;

protected:
    ~PtexSeparableFilter() override = default;

private:
    __attribute__((always_inline)) inline void evalChannels(float* result, int firstchan, int n,
                                                            int faceid, float u, float v, float uw,
                                                            float vw, float width, float blur,
                                                            float* work) const;
    void evalWide(float* result, int firstchan, int n, int faceid, float u, float v, float uw,
                  float vw, float width, float blur) const;

    // The fields every evaluation starts from; the texture's face count, channels and border
    // modes are read from here too.
    PtexSeparableEval _proto;
    ApplyFn _apply[5];  // by channel count 1 to 4, then any other
    FaceAccess _fa;
    PtexKernelBuilder _builder;  // its shape first; the bicubic's coefficients last
};

PTEX_NAMESPACE_END
