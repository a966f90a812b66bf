#pragma once
// A texture plug-in instance: plug-in part, plug-in interface part and texture interface
// part in one object. Each part's destructor destroys the whole object.

#include "plugin/LorvoPlugin.h"
#include "plugin/TextureInterface.h"

namespace vez::plugin {

class LorvoTexture : public LorvoPlugin, public TextureInterface {
public:
    explicit LorvoTexture(LorvoPluginDesc* descriptor) : LorvoPlugin(descriptor) {}

    // 0x77780002 the texture part, 0x7776ffff the plug-in interface part, else the list.
    PluginInterface* getInterface(uint64_t id) override;
    // Both interface parts lead back to the plug-in part.
    PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

    TextureInterface* textureInterface() { return this; }
};

}  // namespace vez::plugin
