#include "plugin/Plugin.h"

#include <cstdlib>
#include <cstring>

namespace vez::plugin {

Plugin::~Plugin() {
    std::free(text_);
}

PluginDesc* Plugin::getPluginDesc() {
    return nullptr;
}

void Plugin::setText(const char* text) {
    // Copy before freeing: `text` may be the current copy itself.
    char* copy = nullptr;
    if (text) {
        size_t n = std::strlen(text) + 1;
        copy = static_cast<char*>(std::malloc(n));
        if (copy) std::memcpy(copy, text, n);
    }
    std::free(text_);
    text_ = copy;
}

}  // namespace vez::plugin
