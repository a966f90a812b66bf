#pragma once
// One interface of a plug-in instance, known to the host by a 64-bit identifier.
// The numbered comments are virtual slots: the host calls each operation by its slot (the
// destructor is slot 1), so the virtual operations keep this order.

#include <cstdint>

namespace vez::plugin {

class PluginBase;

class PluginInterface {
public:
    virtual ~PluginInterface() = default;         // 1
    virtual uint64_t getInterfaceID() const = 0;  // 2
    // The plug-in object that owns this interface.
    virtual PluginBase* getPlugin() = 0;                              // 3
    virtual const char* getInterfaceName() const { return nullptr; }  // 4
    // Hands the interface back to its owner (its releaseInterface).
    virtual void release();  // 5
};

}  // namespace vez::plugin
