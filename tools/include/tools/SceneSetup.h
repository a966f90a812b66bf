#pragma once
// What lorvo-render renders: objects given as an OBJ file (or a Ptex file's own mesh), a Ptex
// file, parameter values and a placement; and the built-in scene.

#include <string>
#include <utility>
#include <vector>

#include "tools/PolyMesh.h"
#include "tools/Renderer.h"
#include "tools/Transform.h"

namespace vez::tools {

class PluginModule;

struct ObjectSpec {
    std::string objPath;  // empty: the mesh comes from the Ptex file's metadata
    std::string ptexPath;
    Transform transform;
    std::vector<std::pair<std::string, std::string>> parameters;  // name, value
};

// A failure that names the file it is about.
struct SetupError {
    std::string file;
    std::string problem;
    std::string line(const char* tool) const;  // "tool: file: problem"
};

// Loads the object's mesh and checks it against its Ptex file (mesh type, face count).
bool loadObjectMesh(const ObjectSpec& entry, PolyMesh& mesh, SetupError& error);

// Empty when the mesh fits the texture, else what does not fit.
std::string meshFitsTexture(const PolyMesh& mesh, Ptex::MeshType fileType, int fileFaces);

// Bakes the built-in scene's two textures into `dir` and describes its objects: one with
// quads, triangles and a pentagon on a quad-type file, one all-triangle object on a
// triangle-type file, both placed by non-identity transforms.
bool makeBuiltinScene(const std::string& dir, std::vector<ObjectSpec>& objects, SetupError& error);

// The built-in meshes.
PolyMesh builtinHouseMesh();
PolyMesh builtinSphereMesh();

struct RenderJob {
    std::vector<ObjectSpec> objects;
    RenderOptions options;
    std::string modulePath;  // empty: the default places
};

// Loads the plug-in module from `modulePath`, or from the first of the default places that
// has one when it is empty; `used` is the path loaded.
bool loadPluginModule(PluginModule& module, const std::string& modulePath, std::string& used,
                      SetupError& error);

// The parameters the module's plug-in registers (describeParameters).
bool listPluginParameters(const std::string& modulePath, std::string& text, SetupError& error);

// Loads the module, makes one texture instance per object and renders one frame.
bool runRenderJob(const RenderJob& job, RenderResult& result, SetupError& error);

}  // namespace vez::tools
