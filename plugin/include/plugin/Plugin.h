#pragma once
// A plug-in instance's own part: a descriptor link and a copied text.
// The numbered comments are virtual slots, after those of PluginBase: the host calls each
// operation by its slot (the destructor is slot 1), so the virtual operations keep this order.

#include "plugin/PluginBase.h"

namespace vez::plugin {

class PluginDesc;

class Plugin : public PluginBase {
public:
    Plugin() = default;
    ~Plugin() override;

    // The descriptor that made this instance; null here.
    virtual PluginDesc* getPluginDesc();  // 6
    // Keeps a copy of `text` with its terminating zero (null clears it).
    virtual void setText(const char* text);  // 7

    const char* text() const { return text_; }

private:
    [[maybe_unused]] void* reserved_ = nullptr;  // unused; keeps the host's layout
    char* text_ = nullptr;
};

}  // namespace vez::plugin
