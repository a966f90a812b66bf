/*
 * Answers the plug-in interface identifier with the object's own base and leaves other identifiers
 * to the list PluginBase keeps.
 */
#include "plugin/LorvoPlugin.h"

#include "plugin/LorvoPluginDesc.h"

namespace vez::plugin {

PluginInterface* LorvoPlugin::getInterface(uint64_t id) {
    if (id == LUtils::kPluginInterfaceId) return static_cast<LorvoPluginInterface*>(this);
    return PluginBase::getInterface(id);
}

PluginDesc* LorvoPlugin::getPluginDesc() {
    return descriptor_;
}

}  // namespace vez::plugin
