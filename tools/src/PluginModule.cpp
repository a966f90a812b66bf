/*
 * Loads a texture plug-in from a shared library and drives one instance of it. PluginModule opens
 * the library, lets it register its descriptors and keeps the host's descriptor for the plug-in
 * asked for. PluginTexture creates an instance from that descriptor, fetches its control and
 * texture interfaces, and passes on parameter values, the mesh and the render calls. It refers to
 * the module until its destructor has run, so it must go before the module does. The remaining
 * functions describe parameters as text and list the places to look for the library.
 */
#include "tools/PluginModule.h"

#include <dlfcn.h>
#include <lorvo/LorvoParameterList.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plugin/LorvoPluginDesc.h"
#include "plugin/LorvoPluginInterface.h"
#include "plugin/PluginLibDesc.h"
#include "plugin/TextureInterface.h"
#include "tools/InputFile.h"

namespace vez::tools {

PluginModule::~PluginModule() {
    // Unregistering comes first, because the descriptor's code lies in the library that dlclose
    // may unmap.
    if (desc_) desc_->unregisterPlugin(&host_);
    if (handle_) dlclose(handle_);
}

bool PluginModule::load(const std::string& path, const std::string& pluginName,
                        std::string& error) {
    std::error_code ec;
    // A path that does not exist is still passed to dlopen, which searches the library folders for
    // a bare name.
    if (std::filesystem::exists(path, ec)) {  // dlopen blocks on a pipe
        error = inputFileProblem(path);
        if (!error.empty()) return false;
    }
    // Clears any older message, so that the one read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a render; RTLD_LOCAL
    // keeps the module's symbols from libraries loaded later. On the failures below handle_ stays
    // set, and the destructor closes it.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = why ? why : "cannot load the module";
        return false;
    }
    auto getLibDesc =
        reinterpret_cast<plugin::GetLibDescFunc>(dlsym(handle_, VEZ_GET_LIB_DESC_SYMBOL));
    if (!getLibDesc) {
        error = "the module has no getLibDesc entry point";
        return false;
    }
    libDesc_ = getLibDesc();
    if (!libDesc_) {
        error = "getLibDesc returned no library descriptor";
        return false;
    }
    // Collects the library's descriptors in registry_; the chosen one is registered with host_
    // afterwards.
    libDesc_->registerPlugins(&registry_);
    for (int32_t i = 0; i < registry_.numPluginDescs(); ++i) {
        plugin::PluginDesc* d = registry_.pluginDesc(i);
        if (!d || !d->getName() || pluginName != d->getName()) continue;
        // A plug-in of the right name is passed over unless it has both interfaces that
        // PluginTexture asks for.
        if (!d->supportsInterface(LUtils::kTextureInterfaceId) ||
            !d->supportsInterface(LUtils::kPluginInterfaceId))
            continue;
        d->registerPlugin(&host_);
        // Looks for the descriptor among those host_ now holds. If it is not there, desc_ stays
        // null and the search goes on with the next candidate.
        for (int32_t k = 0; k < host_.numPluginDescs(); ++k)
            if (static_cast<plugin::PluginDesc*>(host_.pluginDesc(k)) == d)
                desc_ = host_.pluginDesc(k);
        if (desc_) break;
    }
    if (!desc_) {
        error = "the module offers no texture plug-in \"" + pluginName + "\"";
        return false;
    }
    return true;
}

// Null until load() has found its plug-in, so callers have to test it.
const LUtils::LorvoParameterListDesc* PluginModule::parameters() const {
    return desc_ ? host_.parametersOf(desc_) : nullptr;
}

// Cannot report failure directly: whatever could not be obtained stays null, and the methods below
// test control_ before using it.
PluginTexture::PluginTexture(PluginModule& module) : module_(module) {
    if (!module.descriptor()) return;
    plugin_ = module.descriptor()->newPlugin(nullptr);
    if (!plugin_) return;
    // The cast has to name the type that belongs to the requested id; change the two together.
    control_ = static_cast<plugin::LorvoPluginInterface*>(
        plugin_->getInterface(LUtils::kPluginInterfaceId));
    texture_ =
        static_cast<plugin::TextureInterface*>(plugin_->getInterface(LUtils::kTextureInterfaceId));
}

PluginTexture::~PluginTexture() {
    // Goes back through the descriptor that made it, which is why the module must still be loaded
    // here.
    if (plugin_) module_.descriptor()->deletePlugin(plugin_);
}

namespace {

bool parseInt(const std::string& text, int32_t& out) {
    if (text.empty()) return false;
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 converts without an error but exceeds INT32_MAX,
    // 2147483647. A rest such as the "x" of "12x" is caught by *end.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parseFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // Too large a number such as "1e39" becomes infinite and is refused here, as are "inf" and
    // "nan"; one too small for a float is accepted as it was rounded.
    if (*end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The result tells whether the text was understood, and `out` holds the value: "off" returns true
// with out = false. Case matters, so "True" is refused.
bool parseBool(const std::string& text, bool& out) {
    static const char* yes[] = {"1", "true", "on", "yes"};
    static const char* no[] = {"0", "false", "off", "no"};
    for (const char* y : yes)
        if (text == y) return out = true, true;
    for (const char* n : no)
        if (text == n) return out = false, true;
    return false;
}

}  // namespace

// The module's parameter list gives the type to parse for, and the instance's own parameter takes
// the value; a name missing from either is reported as unknown.
bool PluginTexture::setValue(const std::string& name, const std::string& value,
                             std::string& error) {
    const LUtils::LorvoParameterListDesc* desc = module_.parameters();
    const LUtils::LorvoParameterInfo* info = desc ? desc->find(name.c_str()) : nullptr;
    LUtils::LorvoPluginParameter* param = control_ ? control_->getParameter(name.c_str()) : nullptr;
    if (!info || !param) {
        error = "unknown parameter \"" + name + "\"";
        if (desc) error += " (the plug-in takes " + settableParameterNames(*desc) + ")";
        return false;
    }
    bool ok = false;
    const char* want = "";
    switch (info->type) {
        case LUtils::kLorvoParamString:
            ok = param->setString(value.c_str());
            break;
        case LUtils::kLorvoParamInt: {
            int32_t v = 0;
            want = "an integer";
            // Text that does not parse never reaches the plug-in, as && stops before setInt; the
            // float and bool cases work the same way.
            ok = parseInt(value, v) && param->setInt(v);
            break;
        }
        case LUtils::kLorvoParamFloat: {
            float v = 0.0f;
            want = "a number";
            ok = parseFloat(value, v) && param->setFloat(v);
            break;
        }
        case LUtils::kLorvoParamBool: {
            bool v = false;
            want = "true or false";
            ok = parseBool(value, v) && param->setBool(v);
            break;
        }
        default:
            error = "parameter \"" + name + "\" (" + LUtils::lorvoParameterTypeName(info->type) +
                    ") is not set from the command line";
            return false;
    }
    if (!ok) error = "bad value \"" + value + "\" for \"" + name + "\" (want " + want + ")";
    return ok;
}

// Faces go over as flat corner indices plus a size per face: a single quad is origFaces {0, 1, 2,
// 3} with origFacesDegree {4}. The chain stops at the first list that is refused, and those before
// it stay set.
bool PluginTexture::setMesh(const PolyMesh& mesh, const std::vector<int32_t>& triangles) {
    LUtils::LorvoParameterList* list = control_ ? control_->parameters() : nullptr;
    if (!list) return false;
    // The tools' points are the host's vectors: the list copies them as they are.
    return list->setVectorList("vertices", mesh.positions.data(),
                               static_cast<int32_t>(mesh.positions.size())) &&
           list->setIntList("origFaces", mesh.faceVertIndices.data(),
                            static_cast<int32_t>(mesh.faceVertIndices.size())) &&
           list->setIntList("origFacesDegree", mesh.faceVertCounts.data(),
                            static_cast<int32_t>(mesh.faceVertCounts.size())) &&
           list->setIntList("faces", triangles.data(), static_cast<int32_t>(triangles.size()));
}

// This and the three calls below go straight to the plug-in, or do nothing without a control
// interface. Their order is not checked here, so the caller must keep it.
void PluginTexture::renderBegin(const LUtils::LorvoRenderer& renderer) {
    if (control_) control_->renderBegin(&renderer);
}
void PluginTexture::frameBegin(const LUtils::LorvoRenderer& renderer) {
    if (control_) control_->frameBegin(&renderer);
}
void PluginTexture::frameEnd() {
    if (control_) control_->frameEnd();
}
void PluginTexture::renderEnd() {
    if (control_) control_->renderEnd();
}

// Leaves out outputs, lists with a count of 0, which the host fills, and types that setValue has
// no case for.
bool settableFromText(const LUtils::LorvoParameterInfo& info) {
    return !info.output && info.count != 0 &&
           (info.type == LUtils::kLorvoParamString || info.type == LUtils::kLorvoParamInt ||
            info.type == LUtils::kLorvoParamFloat || info.type == LUtils::kLorvoParamBool);
}

std::string settableParameterNames(const LUtils::LorvoParameterListDesc& desc) {
    std::string names;
    for (int32_t i = 0; i < desc.numParameters(); ++i) {
        const LUtils::LorvoParameterInfo* p = desc.parameter(i);
        if (!p || !settableFromText(*p)) continue;
        names += (names.empty() ? "" : ", ") + p->name;
    }
    return names;
}

namespace {

// Strings are quoted so that an empty default still shows in the table; "-" means there is none.
// Types without a case of their own print their integer default.
std::string defaultText(const LUtils::LorvoParameterInfo& p) {
    if (!p.hasDefault) return "-";
    char text[32];
    switch (p.type) {
        case LUtils::kLorvoParamString:
            return "\"" + p.defaultText + "\"";
        case LUtils::kLorvoParamBool:
            return p.defaultInt ? "true" : "false";
        case LUtils::kLorvoParamFloat:
            // %g prints six significant digits, so even "-3.40282e+38" fits the buffer easily.
            std::snprintf(text, sizeof(text), "%g", double(p.defaultFloat));
            return text;
        default:
            return std::to_string(p.defaultInt);
    }
}

// Joins description and text with "; ", then puts the parameter's role in front. Output is tested
// before list, so an output with a count of 0 reads "output".
std::string meaningText(const LUtils::LorvoParameterInfo& p) {
    std::string text = p.hasDescription ? p.description : "";
    if (p.hasText && !p.text.empty()) text += (text.empty() ? "" : "; ") + p.text;
    if (p.output) return "output" + (text.empty() ? "" : ": " + text);
    if (p.count == 0) return "list set by the host" + (text.empty() ? "" : ": " + text);
    return text.empty() ? "-" : text;
}

}  // namespace

std::string describeParameters(const LUtils::LorvoParameterListDesc& desc) {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof(line), "%-18s %-12s %-8s %s\n", "name", "type", "default",
                  "meaning");
    out += line;
    for (int32_t i = 0; i < desc.numParameters(); ++i) {
        const LUtils::LorvoParameterInfo* p = desc.parameter(i);
        if (!p) continue;
        std::snprintf(line, sizeof(line), "%-18s %-12s %-8s ", p->name.c_str(),
                      LUtils::lorvoParameterTypeName(p->type), defaultText(*p).c_str());
        // The meaning is appended outside the fixed buffer, so a long description is not cut to
        // its 512 bytes.
        out += line + meaningText(*p) + "\n";
    }
    return out;
}

// Candidates in order of preference, not tested for existence: for a tool at /opt/vez/bin/tool,
// the first is /opt/vez/bin/lorvo_VezIziz.so.
std::vector<std::string> defaultModulePaths() {
    std::vector<std::string> paths;
    char exe[PATH_MAX];
    // readlink does not terminate its result; one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // Without the tool's own location just the bare name is left, which dlopen looks up in its
    // search path.
    if (n <= 0) return {"lorvo_VezIziz.so"};
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    const std::string name = "lorvo_VezIziz.so";
    paths.push_back(dir + "/" + name);                                  // beside the tool
    paths.push_back(dir + "/../plugin/" + name);                        // build tree
    paths.push_back(dir + "/../" VEZ_INSTALL_LIBDIR "/lorvo/" + name);  // installed
    return paths;
}

}  // namespace vez::tools
