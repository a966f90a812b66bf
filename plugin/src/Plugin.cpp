#include "plugin/Plugin.h"

#include <cstdlib>
#include <cstring>

Plugin::~Plugin() {
    std::free(text_);
}

PluginDesc* Plugin::getPluginDesc() {
    return nullptr;
}

void Plugin::setText(const char* text) {
    std::free(text_);
    text_ = nullptr;
    if (!text) return;
    size_t n = std::strlen(text) + 1;
    text_ = static_cast<char*>(std::malloc(n));
    if (text_) std::memcpy(text_, text, n);
}
