/*
 * Answers interface queries; the plug-in interface part is found by a cast, without being listed.
 */
#include "plugin/LorvoPlugin.h"

#include "plugin/LorvoPluginDesc.h"

PluginInterface* LorvoPlugin::getInterface(uint64_t id) {
    if (id == LUtils::kPluginInterfaceId) return static_cast<LorvoPluginInterface*>(this);
    return PluginBase::getInterface(id);
}

PluginDesc* LorvoPlugin::getPluginDesc() {
    return descriptor_;
}
