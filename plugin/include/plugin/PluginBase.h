#pragma once
// The root of every object the host receives from a plug-in library: a list of
// interfaces that can be asked for by identifier.
// The numbered comments are virtual slots: the host calls each operation by its slot (the
// destructor is slot 1), so the virtual operations keep this order.

#include <cstdint>

namespace vez::plugin {

class PluginInterface;

// One entry of a PluginBase's interface list.
struct InterfaceNode {
    PluginInterface* interface = nullptr;
    uint32_t owned = 0;  // non-zero: the interface is released when the node goes
    InterfaceNode* next = nullptr;
};

class PluginBase {
public:
    PluginBase() = default;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    // Destroys the interface list, releasing owned interfaces in the order they were added.
    virtual ~PluginBase();  // 1
    // The first listed interface, from the head, whose identifier is `id`; null if none.
    virtual PluginInterface* getInterface(uint64_t id);  // 2
    // Called by an interface's release; does nothing here.
    virtual void releaseInterface(PluginInterface* interface);  // 3
    // Puts a node at the head of the list: 1, or 0 when no node can be allocated.
    virtual int32_t addInterface(PluginInterface* interface, uint32_t owned);  // 4
    // Unlinks the first node holding `interface` without releasing it: 1, or 0.
    virtual int32_t removeInterface(PluginInterface* interface);  // 5

protected:
    InterfaceNode* interfaces_ = nullptr;
};

}  // namespace vez::plugin
