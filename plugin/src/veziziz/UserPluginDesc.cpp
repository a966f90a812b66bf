/*
 * Makes and deletes VezIziz instances for the host and tells which interface identifiers they
 * support. An exception while making one is turned into null, so none reaches the host.
 */
#include "plugin/UserPluginDesc.h"

#include <new>

#include "plugin/VezIziz.h"

namespace vez::plugin {

PluginBase* UserPluginDesc::newPlugin(void* context) {
    (void)context;
    VezIziz* v = nullptr;
    try {
        v = new VezIziz(this);
    } catch (...) {
        return nullptr;
    }
    return static_cast<Plugin*>(v);
}

void UserPluginDesc::deletePlugin(PluginBase* plugin) {
    delete plugin;
}

int32_t UserPluginDesc::supportsInterface(uint64_t id) {
    return (id == LUtils::kTextureInterfaceId || id == LUtils::kPluginInterfaceId) ? 1 : 0;
}

}  // namespace vez::plugin
