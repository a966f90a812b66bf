/*
 * Passes a release on to the owning plug-in; without an owner nothing happens.
 */
#include "plugin/PluginInterface.h"

#include "plugin/PluginBase.h"

namespace vez::plugin {

void PluginInterface::release() {
    if (PluginBase* owner = getPlugin()) owner->releaseInterface(this);
}

}  // namespace vez::plugin
