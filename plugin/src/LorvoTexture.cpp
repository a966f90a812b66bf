/*
 * Answers the texture and plug-in interface identifiers from the object's own bases, and others
 * from the list PluginBase keeps.
 */
#include "plugin/LorvoTexture.h"

namespace vez::plugin {

PluginInterface* LorvoTexture::getInterface(uint64_t id) {
    if (id == LUtils::kTextureInterfaceId) return static_cast<TextureInterface*>(this);
    if (id == LUtils::kPluginInterfaceId) return static_cast<LorvoPluginInterface*>(this);
    return PluginBase::getInterface(id);
}

}  // namespace vez::plugin
