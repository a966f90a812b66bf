#pragma once
// The interface through which the host drives a plug-in instance: render and frame
// lifecycle and parameter access. Identifier 0x7776ffff, "EXT_LORVO_PLUGIN".
// The numbered comments are virtual slots, after those of PluginInterface: the host calls
// each operation by its slot (the destructor is slot 1), so the virtual operations keep
// this order.

#include <lorvo/LorvoParameterList.h>
#include <lorvo/LorvoPluginParameter.h>
#include <lorvo/LorvoRenderer.h>
#include <lorvo/LorvoTypes.h>

#include "plugin/PluginInterface.h"

namespace vez::plugin {

class LorvoPluginDesc;

class LorvoPluginInterface : public PluginInterface {
public:
    // Makes the parameter list through the descriptor's parameter description, if any.
    explicit LorvoPluginInterface(LorvoPluginDesc* descriptor);
    LorvoPluginInterface(const LorvoPluginInterface&) = delete;
    LorvoPluginInterface& operator=(const LorvoPluginInterface&) = delete;

    // Deletes the parameter list through the descriptor's parameter description.
    ~LorvoPluginInterface() override;                                                // 1
    uint64_t getInterfaceID() const override { return LUtils::kPluginInterfaceId; }  // 2
    const char* getInterfaceName() const override { return "EXT_LORVO_PLUGIN"; }     // 4
    virtual void renderBegin(const LUtils::LorvoRenderer* renderer);                 // 6
    virtual void renderEnd();                                                        // 7
    // The host's own part: writes the bound parameter values at the frame's time.
    // An override calls it first.
    virtual void frameBegin(const LUtils::LorvoRenderer* renderer);  // 8
    virtual void frameEnd();                                         // 9
    // The list's setParameter, or 0 without a list.
    virtual int32_t setParameter(const LUtils::LorvoPluginParameter* parameter);  // 10
    // The list's getParam, or null without a list.
    virtual LUtils::LorvoPluginParameter* getParameter(const char* name);  // 11

    LorvoPluginDesc* descriptor() const { return descriptor_; }
    LUtils::LorvoParameterList* parameters() const { return parameters_; }

protected:
    LorvoPluginDesc* descriptor_;
    LUtils::LorvoParameterList* parameters_ = nullptr;
};

}  // namespace vez::plugin
