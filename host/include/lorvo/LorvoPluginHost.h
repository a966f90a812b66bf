#pragma once
// The host objects a plug-in library meets at registration: the registry that receives
// its plug-in descriptors, and the plug-in host that is told of each descriptor and of
// the parameters registered for it. Both keep what they were given, for listing.

#include <cstdint>
#include <vector>

class PluginDesc;
class LorvoPluginDesc;

namespace LUtils {

class LorvoParameterListDesc;

class LorvoPluginRegistry {
public:
    virtual ~LorvoPluginRegistry();
    // Keeps `descriptor` (not owned); 0 for null or one already added.
    virtual int32_t addPluginDesc(PluginDesc* descriptor);

    int32_t numPluginDescs() const { return static_cast<int32_t>(descs_.size()); }
    PluginDesc* pluginDesc(int32_t index) const;

private:
    std::vector<PluginDesc*> descs_;
};

class LorvoPluginHost {
public:
    virtual ~LorvoPluginHost();
    // 1 when the descriptor is newly announced, 0 for null or a repeat.
    virtual int32_t announcePluginDesc(LorvoPluginDesc* descriptor);
    // Forgets the descriptor and its parameters: 1, or 0 when it was not announced.
    virtual int32_t withdrawPluginDesc(LorvoPluginDesc* descriptor);
    // Called by LorvoParameterListDesc::registerParameters.
    virtual int32_t addParameterDesc(LorvoPluginDesc* descriptor,
                                     const LorvoParameterListDesc* params);

    int32_t numPluginDescs() const { return static_cast<int32_t>(entries_.size()); }
    LorvoPluginDesc* pluginDesc(int32_t index) const;
    // The parameters registered for `descriptor`, or null.
    const LorvoParameterListDesc* parametersOf(const LorvoPluginDesc* descriptor) const;

private:
    struct Entry {
        LorvoPluginDesc* desc;
        const LorvoParameterListDesc* params;
    };
    std::vector<Entry> entries_;
};

}  // namespace LUtils
