// The library's load-time objects and its one exported function.
// Built at load in this order, torn down at unload in reverse: the parameter description
// with the nineteen parameters, the plug-in descriptor, the library descriptor.

#include <lorvo/LorvoParameterListDesc.h>
#include <lorvo/LorvoPluginHost.h>

#include "plugin/PluginLibDesc.h"
#include "plugin/UserPluginDesc.h"
#include "plugin/VezIzizParameters.h"

namespace vez::plugin {
namespace {

struct VezIzizParameterDesc : LUtils::LorvoParameterListDesc {
    VezIzizParameterDesc() { registerVezIzizParameters(*this); }
};

// The library descriptor: names the library and hands over its one plug-in descriptor.
class LibDesc : public PluginLibDesc {
public:
    explicit LibDesc(PluginDesc* plugin) : plugin_(plugin) {}
    const char* getName() override { return "VezIziz"; }
    const char* getDescription() override { return "Ptex texture for Lorvo"; }
    int32_t registerPlugins(LUtils::LorvoPluginRegistry* registry) override {
        if (registry) registry->addPluginDesc(plugin_);
        return 1;
    }

private:
    PluginDesc* plugin_;
};

VezIzizParameterDesc parameterDesc;
UserPluginDesc pluginDesc(&parameterDesc);
LibDesc libDesc(&pluginDesc);

}  // namespace
}  // namespace vez::plugin

extern "C" __attribute__((visibility("default"))) vez::plugin::PluginLibDesc* getLibDesc() {
    return &vez::plugin::libDesc;
}
