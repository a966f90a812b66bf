/*
 * Keeps a plug-in's attached interfaces in a singly linked list, searched by identifier. The list
 * owns its nodes, but releases an interface at destruction only if it was added as owned.
 */
#include "plugin/PluginBase.h"

#include <new>

#include "plugin/PluginInterface.h"

namespace vez::plugin {

PluginBase::~PluginBase() {
    // Hand the interfaces back from the tail towards the head, as a recursive destruction
    // of the nodes would, without recursion: reverse the list, then walk it.
    InterfaceNode* reversed = nullptr;
    // After adding A, B and C the list reads C, B, A; reversed, it releases A first.
    while (interfaces_) {
        InterfaceNode* next = interfaces_->next;
        interfaces_->next = reversed;
        reversed = interfaces_;
        interfaces_ = next;
    }
    while (reversed) {
        InterfaceNode* next = reversed->next;
        if (reversed->interface && reversed->owned) reversed->interface->release();
        reversed->interface = nullptr;
        delete reversed;
        reversed = next;
    }
}

PluginInterface* PluginBase::getInterface(uint64_t id) {
    // New nodes go in at the head, so of two interfaces with one identifier the later added
    // answers.
    for (InterfaceNode* n = interfaces_; n; n = n->next) {
        if (n->interface && n->interface->getInterfaceID() == id) return n->interface;
    }
    return nullptr;
}

void PluginBase::releaseInterface(PluginInterface* interface) {
    (void)interface;
}

int32_t PluginBase::addInterface(PluginInterface* interface, uint32_t owned) {
    auto* node = new (std::nothrow) InterfaceNode;
    if (!node) return 0;
    node->interface = interface;
    node->owned = owned;
    node->next = interfaces_;
    interfaces_ = node;
    return 1;
}

int32_t PluginBase::removeInterface(PluginInterface* interface) {
    // Walking the links rather than the nodes lets the head be unlinked like any other node. Only
    // the first match goes, and the interface itself is not released.
    for (InterfaceNode** link = &interfaces_; *link; link = &(*link)->next) {
        if ((*link)->interface == interface) {
            InterfaceNode* node = *link;
            *link = node->next;
            delete node;
            return 1;
        }
    }
    return 0;
}

}  // namespace vez::plugin
