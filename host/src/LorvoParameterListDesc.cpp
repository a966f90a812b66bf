/*
 * Records a plug-in's parameters in registration order and makes value lists from them. The typed
 * add functions fill in a LorvoParameterInfo and pass it to add, which checks the name, stores the
 * texts and returns the index. LorvoParameterList later walks the same order to create its
 * parameters, so an index means the same parameter in both. Registrations should be finished
 * before newParameterList is called, since an existing list does not grow with the description.
 */
#include "lorvo/LorvoParameterListDesc.h"

#include <cstring>
#include <new>

#include "lorvo/LorvoParameterList.h"
#include "lorvo/LorvoPluginHost.h"

namespace LUtils {

namespace {

// Sets hasDefault, without which the LorvoParameterList constructor ignores the default members;
// the caller then fills the one matching the type.
LorvoParameterInfo withDefault(LorvoParameterType type, int32_t count) {
    LorvoParameterInfo info;
    info.type = type;
    info.count = count;
    info.hasDefault = true;
    return info;
}

}  // namespace

// Takes info by value so it can be moved into params_ once the texts are filled in. The name check
// comes first, so a refused registration changes nothing, and a failed allocation in here also
// gives -1.
int32_t LorvoParameterListDesc::add(LorvoParameterInfo info, const char* name,
                                    const char* description, const char* text) {
    if (!name || indexOf(name) >= 0) return -1;
    try {
        info.name = name;
        // The flag keeps a null text distinct from an empty one, as both leave the string empty.
        info.hasDescription = description != nullptr;
        if (description) info.description = description;
        info.hasText = text != nullptr;
        if (text) info.text = text;
        params_.push_back(std::move(info));
    } catch (...) {
        return -1;
    }
    // The new entry is last, so the first registration returns 0 and the third returns 2.
    return numParameters() - 1;
}

int32_t LorvoParameterListDesc::addParamString(const char* name, const char* def, int32_t count,
                                               const char* description, const char* text) {
    LorvoParameterInfo info = withDefault(kLorvoParamString, count);
    // A null default still counts as a default: hasDefault stays true, and new lists set the empty
    // text.
    if (def) info.defaultText = def;
    return add(std::move(info), name, description, text);
}

int32_t LorvoParameterListDesc::addParamInt(const char* name, int32_t def, int32_t count,
                                            const char* description, const char* text) {
    LorvoParameterInfo info = withDefault(kLorvoParamInt, count);
    info.defaultInt = def;
    return add(std::move(info), name, description, text);
}

int32_t LorvoParameterListDesc::addParamFloat(const char* name, float def, int32_t count,
                                              const char* description, const char* text) {
    LorvoParameterInfo info = withDefault(kLorvoParamFloat, count);
    info.defaultFloat = def;
    return add(std::move(info), name, description, text);
}

int32_t LorvoParameterListDesc::addParamBool(const char* name, bool def, int32_t count,
                                             const char* description, const char* text) {
    LorvoParameterInfo info = withDefault(kLorvoParamBool, count);
    info.defaultInt = def ? 1 : 0;
    return add(std::move(info), name, description, text);
}

int32_t LorvoParameterListDesc::addParam(const char* name, LorvoParameterType type, int32_t count,
                                         const char* description, const char* text) {
    LorvoParameterInfo info;
    info.type = type;
    info.count = count;
    return add(std::move(info), name, description, text);
}

// The count stays at the struct's -1, a single value, and there is no default; the output flag is
// what setOutputParamCache looks for.
int32_t LorvoParameterListDesc::addOutputParamTexture(const char* name, const char* description,
                                                      const char* text) {
    LorvoParameterInfo info;
    info.type = kLorvoParamTexture;
    info.output = true;
    return add(std::move(info), name, description, text);
}

int32_t LorvoParameterListDesc::registerParameters(LorvoPluginHost* host,
                                                   vez::plugin::LorvoPluginDesc* descriptor) const {
    // Passes the address of this object, not a copy, so it must stay alive while the host may
    // still use it.
    return host ? host->addParameterDesc(descriptor, this) : 0;
}

// The caller owns the result and hands it back through deleteParameterList. The list refers to
// this description, so delete it before the description goes away.
LorvoParameterList* LorvoParameterListDesc::newParameterList() const {
    try {
        return new LorvoParameterList(*this);
    } catch (...) {
        return nullptr;
    }
}

void LorvoParameterListDesc::deleteParameterList(LorvoParameterList* list) const {
    delete list;
}

// The pointer leads into params_, so a later registration may invalidate it.
const LorvoParameterInfo* LorvoParameterListDesc::parameter(int32_t index) const {
    if (index < 0 || index >= numParameters()) return nullptr;
    return &params_[static_cast<size_t>(index)];
}

// Compares whole names, case included, in a linear search; add refuses duplicates, so at most one
// entry matches.
int32_t LorvoParameterListDesc::indexOf(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

const LorvoParameterInfo* LorvoParameterListDesc::find(const char* name) const {
    return parameter(indexOf(name));
}

}  // namespace LUtils
