/*
 * Routes a release to the owning plug-in object; without an owner nothing happens.
 */
#include "plugin/PluginInterface.h"

#include "plugin/PluginBase.h"

void PluginInterface::release() {
    if (PluginBase* owner = getPlugin()) owner->releaseInterface(this);
}
