#pragma once
// A plug-in descriptor of this host: carries the plug-in's parameter description (not
// owned) and announces itself and its parameters on registration.

#include <lorvo/LorvoParameterListDesc.h>
#include <lorvo/LorvoPluginHost.h>

#include "plugin/PluginDesc.h"

namespace vez::plugin {

class LorvoPluginDesc : public PluginDesc {
public:
    explicit LorvoPluginDesc(LUtils::LorvoParameterListDesc* parameters)
        : parameters_(parameters) {}

    // Announces this descriptor, then registers the parameters; nothing for a null host.
    void registerPlugin(LUtils::LorvoPluginHost* host) override;
    void unregisterPlugin(LUtils::LorvoPluginHost* host) override;

    LUtils::LorvoParameterListDesc* parameterDesc() const { return parameters_; }

private:
    LUtils::LorvoParameterListDesc* parameters_;
};

}  // namespace vez::plugin
