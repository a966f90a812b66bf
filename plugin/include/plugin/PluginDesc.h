#pragma once
// A plug-in descriptor: names a plug-in, says which interfaces its instances offer,
// registers it with the host and makes and destroys instances.
// The numbered comments are virtual slots, after those of PluginBase: the host calls each
// operation by its slot (the destructor is slot 1), so the virtual operations keep this order.

#include <cstdint>

#include "plugin/PluginBase.h"

namespace LUtils {
class LorvoPluginHost;
}

namespace vez::plugin {

class PluginDesc : public PluginBase {
public:
    virtual uint64_t getPluginId() = 0;  // 6
    // A new instance's plug-in part; the context is the host's.
    virtual PluginBase* newPlugin(void* context) = 0;                             // 7
    virtual void deletePlugin(PluginBase* plugin) = 0;                            // 8
    virtual int32_t supportsInterface(uint64_t id) = 0;                           // 9
    virtual const char* getName() = 0;                                            // 10
    virtual void registerPlugin(LUtils::LorvoPluginHost* host) { (void)host; }    // 11
    virtual void unregisterPlugin(LUtils::LorvoPluginHost* host) { (void)host; }  // 12
    // Kept for the host; always null here.
    virtual void* reserved() { return nullptr; }  // 13
};

}  // namespace vez::plugin
