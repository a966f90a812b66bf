#pragma once
// lorvo-render's side of the plug-in library: a loaded module file (PluginModule), registered
// with the host layer's LUtils::LorvoPluginHost as a host does, and the texture instances it
// makes (PluginTexture), set up and run through their plug-in interfaces.

#include <lorvo/LorvoParameterListDesc.h>
#include <lorvo/LorvoPluginHost.h>
#include <lorvo/LorvoRenderer.h>

#include <string>
#include <vector>

#include "tools/PolyMesh.h"

namespace vez::plugin {
class PluginLibDesc;
class LorvoPluginDesc;
class PluginBase;
class LorvoPluginInterface;
class TextureInterface;
}  // namespace vez::plugin

namespace vez::tools {

// The module and its registration; unregisters and unloads on destruction.
class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Loads the module and registers the texture plug-in called `pluginName`.
    bool load(const std::string& path, const std::string& pluginName, std::string& error);
    plugin::LorvoPluginDesc* descriptor() const { return desc_; }
    const LUtils::LorvoParameterListDesc* parameters() const;

private:
    void* handle_ = nullptr;
    plugin::PluginLibDesc* libDesc_ = nullptr;
    plugin::LorvoPluginDesc* desc_ = nullptr;
    LUtils::LorvoPluginRegistry registry_;
    LUtils::LorvoPluginHost host_;
};

// One instance of the module's texture plug-in, made by its descriptor and deleted through it.
class PluginTexture {
public:
    explicit PluginTexture(PluginModule& module);
    ~PluginTexture();
    PluginTexture(const PluginTexture&) = delete;
    PluginTexture& operator=(const PluginTexture&) = delete;

    bool ok() const { return plugin_ && control_ && texture_; }
    // A value given as text, typed by the registered parameter. False with the reason for an
    // unknown name, a parameter that cannot be set this way or a value that does not parse.
    bool setValue(const std::string& name, const std::string& value, std::string& error);
    // The mesh lists: "vertices", "origFaces", "origFacesDegree" and "faces".
    bool setMesh(const PolyMesh& mesh, const std::vector<int32_t>& triangles);

    void renderBegin(const LUtils::LorvoRenderer& renderer);
    void frameBegin(const LUtils::LorvoRenderer& renderer);
    void frameEnd();
    void renderEnd();
    plugin::TextureInterface* texture() const { return texture_; }

private:
    PluginModule& module_;
    plugin::PluginBase* plugin_ = nullptr;
    plugin::LorvoPluginInterface* control_ = nullptr;
    plugin::TextureInterface* texture_ = nullptr;
};

// Whether a parameter can be set from text (string, int, float and bool parameters).
bool settableFromText(const LUtils::LorvoParameterInfo& info);

// The names of the parameters set from text, in registration order, joined by ", ".
std::string settableParameterNames(const LUtils::LorvoParameterListDesc& desc);

// Every registered parameter, a line each: name, type, default and the registered description
// (lists the host fills and outputs are said so, as the registration gives them).
std::string describeParameters(const LUtils::LorvoParameterListDesc& desc);

// Where lorvo-render looks for the module when no path is given.
std::vector<std::string> defaultModulePaths();

}  // namespace vez::tools
