/*
 * Keeps plug-in descriptors as bare pointers in order of arrival and finds them by index or by
 * address. Nothing here deletes a descriptor, so each must outlive its listing. Changes report 1
 * for success and 0 for refusal, and running out of memory counts as refusal instead of reaching
 * the caller as an exception.
 */
#include "lorvo/LorvoPluginHost.h"

#include <algorithm>

namespace LUtils {

LorvoPluginRegistry::~LorvoPluginRegistry() = default;

int32_t LorvoPluginRegistry::addPluginDesc(vez::plugin::PluginDesc* descriptor) {
    if (!descriptor || std::find(descs_.begin(), descs_.end(), descriptor) != descs_.end())
        return 0;
    try {
        descs_.push_back(descriptor);
    } catch (...) {
        return 0;
    }
    return 1;
}

vez::plugin::PluginDesc* LorvoPluginRegistry::pluginDesc(int32_t index) const {
    if (index < 0 || index >= numPluginDescs()) return nullptr;
    return descs_[static_cast<size_t>(index)];
}

LorvoPluginHost::~LorvoPluginHost() = default;

int32_t LorvoPluginHost::announcePluginDesc(vez::plugin::LorvoPluginDesc* descriptor) {
    if (!descriptor) return 0;
    for (const Entry& e : entries_) {
        // An entry that addParameterDesc made first also counts, so announcing after it gives 0.
        if (e.desc == descriptor) return 0;
    }
    try {
        entries_.push_back(Entry{descriptor, nullptr});
    } catch (...) {
        return 0;
    }
    return 1;
}

int32_t LorvoPluginHost::withdrawPluginDesc(vez::plugin::LorvoPluginDesc* descriptor) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.desc == descriptor; });
    if (!descriptor || it == entries_.end()) return 0;
    // Later entries move down by one: after index 1 is withdrawn, the old index 2 is read at 1.
    entries_.erase(it);
    return 1;
}

int32_t LorvoPluginHost::addParameterDesc(vez::plugin::LorvoPluginDesc* descriptor,
                                          const LorvoParameterListDesc* params) {
    if (!descriptor) return 0;
    for (Entry& e : entries_) {
        if (e.desc == descriptor) {
            // The latest description replaces the earlier one, and null clears it.
            e.params = params;
            return 1;
        }
    }
    try {
        entries_.push_back(Entry{descriptor, params});
    } catch (...) {
        return 0;
    }
    return 1;
}

vez::plugin::LorvoPluginDesc* LorvoPluginHost::pluginDesc(int32_t index) const {
    if (index < 0 || index >= numPluginDescs()) return nullptr;
    return entries_[static_cast<size_t>(index)].desc;
}

const LorvoParameterListDesc* LorvoPluginHost::parametersOf(
    const vez::plugin::LorvoPluginDesc* descriptor) const {
    for (const Entry& e : entries_) {
        if (e.desc == descriptor) return e.params;
    }
    // A descriptor announced without parameters gives null too, so null does not prove it unknown.
    return nullptr;
}

}  // namespace LUtils
