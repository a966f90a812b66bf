/*
 * Holds the live values of one plug-in instance and carries them into the plug-in's own fields.
 * The constructor makes one parameter per registration, in the description's order, so an index
 * from desc_.indexOf also selects the entry in params_. The plug-in binds fields by name; the
 * setters then change the parameters, and frameBegin copies the values at the frame's time into
 * the bound fields. A setter alone leaves a bound field as it was until that copy. The description
 * is held by reference and searched on lookups by name, so it must outlive the list.
 */
#include "lorvo/LorvoParameterList.h"

#include <cstring>

#include "lorvo/LorvoParameterListDesc.h"

namespace LUtils {

LorvoParameterList::LorvoParameterList(const LorvoParameterListDesc& desc) : desc_(desc) {
    params_.reserve(static_cast<size_t>(desc.numParameters()));
    for (int32_t i = 0; i < desc.numParameters(); ++i) {
        const LorvoParameterInfo& info = *desc.parameter(i);
        auto p = std::make_unique<LorvoParameter>(info.name, info.type, info.count);
        if (info.hasDefault) {
            switch (info.type) {
                case kLorvoParamString:
                    p->setString(info.defaultText.c_str());
                    break;
                case kLorvoParamInt:
                    p->setInt(info.defaultInt);
                    break;
                case kLorvoParamBool:
                    p->setBool(info.defaultInt != 0);
                    break;
                case kLorvoParamFloat:
                    p->setFloat(info.defaultFloat);
                    break;
                // List and texture types have no default member in LorvoParameterInfo, so they
                // start without a value.
                default:
                    break;
            }
        }
        // Pushed whether or not a default was set: skipping an entry would shift the later
        // indexes, and findParam would then return the wrong parameter.
        params_.push_back(std::move(p));
    }
}

LorvoParameterList::~LorvoParameterList() = default;

// Turns the -1 that indexOf gives for a null or unknown name into null, which findParam relies on.
// A name registered after this list was made is also refused: with 3 parameters here, its index
// would be 3 or more.
LorvoParameter* LorvoParameterList::parameter(int32_t index) const {
    if (index < 0 || index >= numParameters()) return nullptr;
    return params_[static_cast<size_t>(index)].get();
}

LorvoParameter* LorvoParameterList::findParam(const char* name) const {
    return parameter(desc_.indexOf(name));
}

LorvoPluginParameter* LorvoParameterList::getParam(const char* name) const {
    return findParam(name);
}

// Keeps one field per parameter: binding a parameter again redirects it, and the earlier field is
// no longer written. The field is not owned and must stay alive for as long as writeBoundValues
// may run.
int32_t LorvoParameterList::bind(const char* name, FieldKind kind, void* field) {
    LorvoParameter* p = findParam(name);
    if (!p || !field) return 0;
    LorvoParameterType t = p->getType();
    // The void pointer drops the field's type, so this check is what makes the casts in writeField
    // valid.
    bool fits = (kind == FieldKind::text && t == kLorvoParamString) ||
                (kind == FieldKind::int32 && (t == kLorvoParamInt || t == kLorvoParamBool)) ||
                (kind == FieldKind::float32 && t == kLorvoParamFloat);
    if (!fits) return 0;
    Binding b{p, kind, field};
    bool replaced = false;
    for (Binding& old : bindings_) {
        if (old.param == p) {
            old = b;
            replaced = true;
        }
    }
    try {
        if (!replaced) bindings_.push_back(b);
    } catch (...) {
        return 0;
    }
    // Comes after the push_back, so a binding that could not be stored leaves the field unchanged.
    writeField(b, 0.0);
    return 1;
}

int32_t LorvoParameterList::setParamCache(const char* name, CharString* field) {
    return bind(name, FieldKind::text, field);
}

int32_t LorvoParameterList::setParamCache(const char* name, int32_t* field) {
    return bind(name, FieldKind::int32, field);
}

int32_t LorvoParameterList::setParamCache(const char* name, float* field) {
    return bind(name, FieldKind::float32, field);
}

int32_t LorvoParameterList::setOutputParamCache(const char* name,
                                                vez::plugin::TextureInterface* texture) {
    int32_t index = desc_.indexOf(name);
    const LorvoParameterInfo* info = desc_.parameter(index);
    // The output flag decides here, not the type: a texture parameter registered through addParam
    // has the flag unset and is refused.
    if (!info || !info->output) return 0;
    for (Output& o : outputs_) {
        if (o.index == index) {
            // A repeated call replaces the texture; a null one is accepted and makes getOutput
            // answer null again.
            o.texture = texture;
            return 1;
        }
    }
    try {
        outputs_.push_back(Output{index, texture});
    } catch (...) {
        return 0;
    }
    return 1;
}

// An unknown name gives index -1, which matches no entry because setOutputParamCache stores an
// index after finding its parameter.
vez::plugin::TextureInterface* LorvoParameterList::getOutput(const char* name) const {
    int32_t index = desc_.indexOf(name);
    for (const Output& o : outputs_) {
        if (o.index == index) return o.texture;
    }
    return nullptr;
}

int32_t LorvoParameterList::setParameter(const LorvoPluginParameter* parameter) {
    if (!parameter) return 0;
    LorvoParameter* p = findParam(parameter->getName());
    if (!p) return 0;
    return p->copyValuesFrom(*parameter) ? 1 : 0;
}

bool LorvoParameterList::setString(const char* name, const char* value, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setString(value, time);
}

bool LorvoParameterList::setInt(const char* name, int32_t value, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setInt(value, time);
}

bool LorvoParameterList::setFloat(const char* name, float value, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setFloat(value, time);
}

bool LorvoParameterList::setBool(const char* name, bool value, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setBool(value, time);
}

bool LorvoParameterList::setIntList(const char* name, const int32_t* v, int32_t n, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setIntList(v, n, time);
}

bool LorvoParameterList::setFloatList(const char* name, const float* v, int32_t n, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setFloatList(v, n, time);
}

bool LorvoParameterList::setVectorList(const char* name, const Vector3* v, int32_t n, double time) {
    LorvoParameter* p = findParam(name);
    return p && p->setVectorList(v, n, time);
}

// When a read fails, the field keeps its previous contents instead of being reset to the local's
// initial value.
void LorvoParameterList::writeField(const Binding& b, double time) {
    switch (b.kind) {
        case FieldKind::text: {
            std::string text;
            if (b.param->readString(time, text)) *static_cast<CharString*>(b.field) = text.c_str();
            break;
        }
        case FieldKind::int32: {
            int32_t value = 0;
            if (b.param->readInt(time, value)) *static_cast<int32_t*>(b.field) = value;
            break;
        }
        case FieldKind::float32: {
            float value = 0.0f;
            if (b.param->readFloat(time, value)) *static_cast<float*>(b.field) = value;
            break;
        }
    }
}

void LorvoParameterList::writeBoundValues(double time) {
    for (const Binding& b : bindings_) writeField(b, time);
}

// Without a renderer the values are taken at time 0, the time at which the constructor sets
// defaults.
void LorvoParameterList::frameBegin(const LorvoRenderer* renderer) {
    writeBoundValues(renderer ? renderer->frameState.time : 0.0);
}

}  // namespace LUtils
