#pragma once
// One plug-in instance's parameter values, made from a LorvoParameterListDesc.
// The plug-in binds fields to parameters; the host sets values by name and writes the
// bound values into their fields before every frame begin.

#include <cstdint>
#include <memory>
#include <vector>

#include "lorvo/CharString.h"
#include "lorvo/LorvoParameter.h"
#include "lorvo/LorvoRenderer.h"

// The texture interface an output parameter names (defined with the plug-in classes).
namespace vez::plugin {
class TextureInterface;
}  // namespace vez::plugin

namespace LUtils {

class LorvoParameterListDesc;

class LorvoParameterList {
public:
    explicit LorvoParameterList(const LorvoParameterListDesc& desc);
    ~LorvoParameterList();
    LorvoParameterList(const LorvoParameterList&) = delete;
    LorvoParameterList& operator=(const LorvoParameterList&) = delete;

    // Plug-in side. Binding answers 1, or 0 for an unknown name or a field of the wrong type
    // (CharString for string parameters, int32 for int and boolean ones, float for float
    // ones). A bound field receives the parameter's current value at once.
    int32_t setParamCache(const char* name, CharString* field);
    int32_t setParamCache(const char* name, int32_t* field);
    int32_t setParamCache(const char* name, float* field);
    int32_t setOutputParamCache(const char* name, vez::plugin::TextureInterface* texture);
    // The parameter of that name, or null.
    LorvoPluginParameter* getParam(const char* name) const;
    // Takes every value of `parameter` into the parameter of the same name and type: 1, else 0.
    int32_t setParameter(const LorvoPluginParameter* parameter);

    // Host side: set a value by name at a time (false for an unknown name or a wrong type).
    bool setString(const char* name, const char* value, double time = 0.0);
    bool setInt(const char* name, int32_t value, double time = 0.0);
    bool setFloat(const char* name, float value, double time = 0.0);
    bool setBool(const char* name, bool value, double time = 0.0);
    bool setIntList(const char* name, const int32_t* v, int32_t n, double time = 0.0);
    bool setFloatList(const char* name, const float* v, int32_t n, double time = 0.0);
    bool setVectorList(const char* name, const Vector3* v, int32_t n, double time = 0.0);
    // The interface bound to an output parameter, or null.
    vez::plugin::TextureInterface* getOutput(const char* name) const;
    // Writes every bound value, as it is at `time`, into its field.
    void writeBoundValues(double time);
    // The host's own part of a plug-in's frame begin: the bound values at the frame's time.
    void frameBegin(const LorvoRenderer* renderer);

    const LorvoParameterListDesc& desc() const { return desc_; }
    int32_t numParameters() const { return static_cast<int32_t>(params_.size()); }
    LorvoParameter* parameter(int32_t index) const;

private:
    enum class FieldKind { text, int32, float32 };
    struct Binding {
        LorvoParameter* param;
        FieldKind kind;
        void* field;
    };
    struct Output {
        int32_t index;
        vez::plugin::TextureInterface* texture;
    };
    LorvoParameter* findParam(const char* name) const;
    int32_t bind(const char* name, FieldKind kind, void* field);
    static void writeField(const Binding& b, double time);

    const LorvoParameterListDesc& desc_;
    std::vector<std::unique_ptr<LorvoParameter>> params_;  // one per registration, in order
    std::vector<Binding> bindings_;
    std::vector<Output> outputs_;
};

}  // namespace LUtils
