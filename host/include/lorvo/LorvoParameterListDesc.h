#pragma once
// The description of a plug-in's parameters: every registration kept in order.

#include <cstdint>
#include <string>
#include <vector>

#include "lorvo/LorvoPluginParameter.h"

// The plug-in descriptor parameters are registered for (defined with the plug-in classes).
namespace vez::plugin {
class LorvoPluginDesc;
}  // namespace vez::plugin

namespace LUtils {

class LorvoParameterList;
class LorvoPluginHost;

// One registered parameter.
struct LorvoParameterInfo {
    std::string name;
    LorvoParameterType type = kLorvoParamInt;
    int32_t count = -1;  // -1 a single value, 0 a list whose length the scene decides
    bool output = false;
    bool hasDefault = false;
    std::string defaultText;    // string parameters
    int32_t defaultInt = 0;     // int and boolean parameters (booleans as 0 or 1)
    float defaultFloat = 0.0f;  // float parameters
    bool hasDescription = false;
    std::string description;
    bool hasText = false;
    std::string text;
};

class LorvoParameterListDesc {
public:
    LorvoParameterListDesc() = default;
    ~LorvoParameterListDesc() = default;
    LorvoParameterListDesc(const LorvoParameterListDesc&) = delete;
    LorvoParameterListDesc& operator=(const LorvoParameterListDesc&) = delete;

    // Each registration returns the parameter's index, or -1 for a null or repeated name.
    // Null texts mean "none".
    int32_t addParamString(const char* name, const char* def, int32_t count,
                           const char* description, const char* text);
    int32_t addParamInt(const char* name, int32_t def, int32_t count, const char* description,
                        const char* text);
    int32_t addParamFloat(const char* name, float def, int32_t count, const char* description,
                          const char* text);
    int32_t addParamBool(const char* name, bool def, int32_t count, const char* description,
                         const char* text);
    // A parameter without a default, e.g. a list (codes in LorvoParameterType).
    int32_t addParam(const char* name, LorvoParameterType type, int32_t count,
                     const char* description, const char* text);
    int32_t addOutputParamTexture(const char* name, const char* description, const char* text);

    // Makes the parameters known to `host` for `descriptor`; 0 when host is null.
    int32_t registerParameters(LorvoPluginHost* host,
                               vez::plugin::LorvoPluginDesc* descriptor) const;

    // One list of values per instance, with every registered default set at time 0.
    // Null when it cannot be made.
    LorvoParameterList* newParameterList() const;
    void deleteParameterList(LorvoParameterList* list) const;

    int32_t numParameters() const { return static_cast<int32_t>(params_.size()); }
    // The parameter at `index` in registration order, or null.
    const LorvoParameterInfo* parameter(int32_t index) const;
    const LorvoParameterInfo* find(const char* name) const;
    int32_t indexOf(const char* name) const;

private:
    int32_t add(LorvoParameterInfo info, const char* name, const char* description,
                const char* text);
    std::vector<LorvoParameterInfo> params_;
};

}  // namespace LUtils
