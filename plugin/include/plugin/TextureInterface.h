#pragma once
// The interface through which the host asks a texture for colours.
// Identifier 0x77780002, "EXT_TEXTURE".
// The numbered comments are virtual slots, after those of PluginInterface: the host calls
// each operation by its slot (the destructor is slot 1), so the virtual operations keep
// this order.

#include <lorvo/LorvoShading.h>
#include <lorvo/LorvoTypes.h>

#include "plugin/PluginInterface.h"

namespace vez::plugin {

class TextureInterface : public PluginInterface {
public:
    ~TextureInterface() override = default;                                           // 1
    uint64_t getInterfaceID() const override { return LUtils::kTextureInterfaceId; }  // 2
    const char* getInterfaceName() const override { return "EXT_TEXTURE"; }           // 4
    // The texture's colour for one shading request; called from many threads at once.
    virtual LUtils::Color4 evaluateColor(const LUtils::ShadingContext& ctx) = 0;  // 6
    // The lowest and highest colour the texture can answer.
    virtual void getColorRange(LUtils::Color4& low, LUtils::Color4& high) = 0;   // 7
    virtual LUtils::Vector3 evaluateVector(const LUtils::ShadingContext& ctx) {  // 8
        (void)ctx;
        return LUtils::Vector3(0.0f, 0.0f, 0.0f);
    }
};

}  // namespace vez::plugin
