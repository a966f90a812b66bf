/*
 * Announces a descriptor to the host first, then registers its parameters against it; with a null
 * host nothing happens.
 */
#include "plugin/LorvoPluginDesc.h"

namespace vez::plugin {

void LorvoPluginDesc::registerPlugin(LUtils::LorvoPluginHost* host) {
    if (!host) return;
    host->announcePluginDesc(this);
    if (parameters_) parameters_->registerParameters(host, this);
}

void LorvoPluginDesc::unregisterPlugin(LUtils::LorvoPluginHost* host) {
    if (host) host->withdrawPluginDesc(this);
}

}  // namespace vez::plugin
