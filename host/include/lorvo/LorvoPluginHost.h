#pragma once
// The host objects a plug-in library meets at registration: the registry that receives
// its plug-in descriptors, and the plug-in host that is told of each descriptor and of
// the parameters registered for it. Both keep what they were given, for listing.

#include <cstdint>
#include <vector>

// The plug-in descriptors the host is handed (defined with the plug-in classes).
namespace vez::plugin {
class PluginDesc;
class LorvoPluginDesc;
}  // namespace vez::plugin

namespace LUtils {

class LorvoParameterListDesc;

class LorvoPluginRegistry {
public:
    virtual ~LorvoPluginRegistry();
    // Keeps `descriptor` (not owned); 0 for null or one already added.
    virtual int32_t addPluginDesc(vez::plugin::PluginDesc* descriptor);

    int32_t numPluginDescs() const { return static_cast<int32_t>(descs_.size()); }
    vez::plugin::PluginDesc* pluginDesc(int32_t index) const;

private:
    std::vector<vez::plugin::PluginDesc*> descs_;
};

class LorvoPluginHost {
public:
    virtual ~LorvoPluginHost();
    // 1 when the descriptor is newly announced, 0 for null or a repeat.
    virtual int32_t announcePluginDesc(vez::plugin::LorvoPluginDesc* descriptor);
    // Forgets the descriptor and its parameters: 1, or 0 when it was not announced.
    virtual int32_t withdrawPluginDesc(vez::plugin::LorvoPluginDesc* descriptor);
    // Called by LorvoParameterListDesc::registerParameters.
    virtual int32_t addParameterDesc(vez::plugin::LorvoPluginDesc* descriptor,
                                     const LorvoParameterListDesc* params);

    int32_t numPluginDescs() const { return static_cast<int32_t>(entries_.size()); }
    vez::plugin::LorvoPluginDesc* pluginDesc(int32_t index) const;
    // The parameters registered for `descriptor`, or null.
    const LorvoParameterListDesc* parametersOf(
        const vez::plugin::LorvoPluginDesc* descriptor) const;

private:
    struct Entry {
        vez::plugin::LorvoPluginDesc* desc;
        const LorvoParameterListDesc* params;
    };
    std::vector<Entry> entries_;
};

}  // namespace LUtils
