#pragma once
// A plug-in instance of this host: its own part plus the plug-in interface. Abstract:
// a concrete class says which object owns the interface (getPlugin).

#include "plugin/LorvoPluginInterface.h"
#include "plugin/Plugin.h"

namespace vez::plugin {

class LorvoPlugin : public Plugin, public LorvoPluginInterface {
public:
    explicit LorvoPlugin(LorvoPluginDesc* descriptor) : LorvoPluginInterface(descriptor) {}

    // 0x7776ffff gives the plug-in interface part; other ids search the list.
    PluginInterface* getInterface(uint64_t id) override;
    // The descriptor that created this instance.
    PluginDesc* getPluginDesc() override;
};

}  // namespace vez::plugin
