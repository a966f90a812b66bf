#pragma once
// The library descriptor: what getLibDesc hands the host.
// The numbered comments are virtual slots, after those of PluginBase: the host calls each
// operation by its slot (the destructor is slot 1), so the virtual operations keep this order.

#include "plugin/PluginBase.h"

namespace LUtils {
class LorvoPluginRegistry;
}

namespace vez::plugin {

class PluginLibDesc : public PluginBase {
public:
    virtual const char* getName() = 0;         // 6
    virtual const char* getDescription() = 0;  // 7
    // Hands the library's plug-in descriptors to `registry`.
    virtual int32_t registerPlugins(LUtils::LorvoPluginRegistry* registry) = 0;  // 8
};

// The library's one exported function, looked up by name after loading.
extern "C" {
typedef PluginLibDesc* (*GetLibDescFunc)();
}

}  // namespace vez::plugin

#define VEZ_GET_LIB_DESC_SYMBOL "getLibDesc"
