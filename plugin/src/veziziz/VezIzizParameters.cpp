/*
 * Declares the inputs and the output of a Ptex texture node on the descriptor passed in. Scalars
 * go through typed calls whose second argument is the default; the list inputs are declared by
 * type constant without a default, and one color texture is the output. Nothing is returned: the
 * result is what the calls leave in d.
 */
#include "plugin/VezIzizParameters.h"

namespace vez::plugin {

void registerVezIzizParameters(LUtils::LorvoParameterListDesc& d) {
    d.addParamString("ptex_file", "", -1, "The Ptex texture file", nullptr);
    d.addParamInt("filter_type", 0, -1, "Type of filter used for the texture", nullptr);
    d.addParamFloat("width", 1.0f, -1, "width parameter used for filtering", nullptr);
    d.addParamFloat("blur", 0.0f, -1, "blur parameter used for filtering", nullptr);
    d.addParamFloat("sharpness", 0.0f, -1, "Sharpness parameter for the general bicubic filter",
                    nullptr);
    d.addParamBool("lerp", false, -1, "Interpolation between mipmap levels", nullptr);
    d.addParamBool("reverse_vertices", false, -1, "Reverses the order of vertices", nullptr);
    d.addParamInt("r_channel", 0, -1,
                  "The index of the channel which will be used as a red channel.", nullptr);
    d.addParamInt("g_channel", 1, -1,
                  "The index of the channel which will be used as a green channel.", nullptr);
    d.addParamInt("b_channel", 2, -1,
                  "The index of the channel which will be used as a blue channel.", nullptr);
    // The first -1 is the default, the second the same argument that the other scalar calls pass.
    // Channel indices start at 0, so this default names no channel, while r, g and b default to 0,
    // 1 and 2.
    d.addParamInt("a_channel", -1, -1,
                  "The index of the channel which will be used as a alpha channel.", nullptr);
    d.addParamBool("auto_color", true, -1, "Use automatic color channel selection.", nullptr);
    d.addParamBool("auto_alpha", true, -1, "Use automatic alpha channel selection.", nullptr);
    d.addParamInt("alpha_type", -1, -1, "Where to take the alpha from.", nullptr);
    d.addParam("vertices", LUtils::kLorvoParamVectorList, 0, nullptr, nullptr);
    d.addParam("origFaces", LUtils::kLorvoParamIntList, 0, nullptr, nullptr);
    d.addParam("faces", LUtils::kLorvoParamIntList, 0, nullptr, nullptr);
    d.addParam("origFacesDegree", LUtils::kLorvoParamIntList, 0, nullptr, nullptr);
    d.addOutputParamTexture("color", "The final texture color", nullptr);
}

}  // namespace vez::plugin
