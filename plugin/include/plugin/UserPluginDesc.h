#pragma once
// The descriptor of the VezIziz plug-in: identifier 20100607000, texture and plug-in
// interfaces, makes and destroys VezIziz instances.

#include "plugin/LorvoPluginDesc.h"

namespace vez::plugin {

constexpr uint64_t kVezIzizPluginId = 20100607000ULL;

class UserPluginDesc : public LorvoPluginDesc {
public:
    explicit UserPluginDesc(LUtils::LorvoParameterListDesc* parameters)
        : LorvoPluginDesc(parameters) {}

    uint64_t getPluginId() override { return kVezIzizPluginId; }
    // A new VezIziz's plug-in part, or null when it cannot be made. The context is unused.
    PluginBase* newPlugin(void* context) override;
    void deletePlugin(PluginBase* plugin) override;
    int32_t supportsInterface(uint64_t id) override;
    const char* getName() override { return "VezIziz"; }
};

}  // namespace vez::plugin
