/*
 * Prepares a render and runs it: gets a mesh for every object, loads the plug-in module, makes one
 * texture instance per object and takes the instances through their render and frame calls around
 * renderScene. runRenderJob drives this, with loadObjectMesh first and loadPluginModule next, and
 * stops at the first problem. A mesh comes from an OBJ file or, when no OBJ path is given, from
 * the metadata of the Ptex file; makeBuiltinScene relies on the second way by baking two
 * procedural meshes into Ptex files. Failures come back as false with a SetupError that carries
 * the problem and, where there is one, the file or option concerned.
 */
#include "tools/SceneSetup.h"

#include <Ptexture.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "tools/ErrorLine.h"
#include "tools/InputFile.h"
#include "tools/MeshMetadata.h"
#include "tools/ObjMesh.h"
#include "tools/PluginModule.h"
#include "tools/PtexBaker.h"
#include "tools/PtexFiles.h"
#include "tools/RenderThreads.h"

namespace vez::tools {

std::string SetupError::line(const char* tool) const {
    return errorLine(tool, file, problem);
}

// Gives an empty string when the mesh fits, else the reason. The corner check applies to triangle
// files alone and runs before the count, so a stray quad is reported by its face number. Past that
// only the totals are compared, not the order of the faces.
std::string meshFitsTexture(const PolyMesh& mesh, Ptex::MeshType fileType, int fileFaces) {
    if (fileType == Ptex::mt_triangle)
        for (int f = 0; f < mesh.numFaces(); ++f)
            if (mesh.faceVertCounts[f] != 3)
                return "face " + std::to_string(f) + " has " +
                       std::to_string(mesh.faceVertCounts[f]) +
                       " corners but the Ptex file is of triangle type";
    int total = 0;
    firstPtexFaces(mesh, fileType, total);
    if (total != fileFaces)
        return "the mesh gives " + std::to_string(total) + " Ptex faces, the Ptex file has " +
               std::to_string(fileFaces);
    return {};
}

// Takes the mesh from the OBJ file if the entry names one, else from the Ptex file's metadata. An
// OBJ mesh reaches the caller's mesh only after it has passed meshFitsTexture; the metadata reader
// writes into it directly, so its content counts only when this returns true.
bool loadObjectMesh(const ObjectSpec& entry, PolyMesh& mesh, SetupError& error) {
    if (entry.ptexPath.empty()) {
        error = {entry.objPath, "no Ptex file given for this mesh (--ptex)"};
        return false;
    }
    std::string unreadable = inputFileProblem(entry.ptexPath);
    if (!unreadable.empty()) {
        error = {entry.ptexPath, unreadable};
        return false;
    }
    const bool fromFile = entry.objPath.empty();
    // The OBJ file is read while this thread opens the Ptex file: at a million faces each is
    // a good part of the set-up. The Ptex file's problems still come first.
    PolyMesh objMesh;
    std::string objProblem;
    std::future<bool> objRead;
    // The reader fills objMesh and objProblem through references, so this thread must not look at
    // either before objRead.get() has returned.
    if (!fromFile) objRead = runAside([&] { return loadObj(entry.objPath, objMesh, objProblem); });
    PtexFiles& files = ptexFiles(false);
    std::string problem;
    PtexPtr<PtexTexture> texture(files.open(entry.ptexPath, problem));
    if (!texture) {
        error = {entry.ptexPath, problem};
        return false;
    }
    // Type and face count are copied out now because the texture is given up before the OBJ mesh
    // can be compared with them.
    const Ptex::MeshType meshType = texture->meshType();
    const int faces = texture->numFaces();
    const bool meshRead = fromFile && readMeshMetadata(*texture, mesh, problem);
    // Nothing of the file stays loaded or open for the render: the plug-in reads it itself.
    texture.reset();
    files.purge(entry.ptexPath);
    if (fromFile) {
        // A message collected while the metadata was read overrides even a successful meshRead,
        // and its text replaces the reader's own problem.
        const std::string unread = files.messages().take();
        if (!unread.empty()) problem = "its metadata is unreadable (" + unread + ")";
        if (meshRead && unread.empty()) return true;
        error = {entry.ptexPath, "no usable mesh in the file: " + problem};
        return false;
    }
    if (!objRead.get()) {
        error = {entry.objPath, objProblem};
        return false;
    }
    problem = meshFitsTexture(objMesh, meshType, faces);
    if (!problem.empty()) {
        error = {entry.objPath, problem + " (" + entry.ptexPath + ")"};
        return false;
    }
    mesh = std::move(objMesh);
    return true;
}

PolyMesh builtinHouseMesh() {
    // A pentagon floor, five quad walls and a roof of five triangles.
    PolyMesh m;
    const float pi = 3.14159265358979f;
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 5; ++k) {
            float a = 2.0f * pi * static_cast<float>(k) / 5.0f;
            // Ring 0 gives points 0 to 4 on the floor and ring 1 points 5 to 9 above them; the
            // roof's tip becomes point 10. With the negated sine, rising k runs counterclockwise
            // seen from above, so the floor lists its corners backwards to face down, while walls
            // and roof face outwards.
            m.positions.emplace_back(std::cos(a), static_cast<float>(ring), -std::sin(a));
        }
    m.positions.emplace_back(0.0f, 1.7f, 0.0f);
    auto face = [&m](std::initializer_list<int> corners) {
        m.faceVertCounts.push_back(static_cast<int32_t>(corners.size()));
        for (int c : corners) m.faceVertIndices.push_back(c);
    };
    face({0, 4, 3, 2, 1});
    // The modulo closes the ring: for k = 4 the wall is 4, 0, 5, 9.
    for (int k = 0; k < 5; ++k) face({k, (k + 1) % 5, (k + 1) % 5 + 5, k + 5});
    for (int k = 0; k < 5; ++k) face({k + 5, (k + 1) % 5 + 5, 10});
    return m;
}

PolyMesh builtinSphereMesh() {
    // An icosahedron split once: 80 triangles on the unit sphere.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vec3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                           {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                           {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<int> tris = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                             4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                             6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (Vec3& v : p) v = normalize(v);
    std::map<std::pair<int, int>, int> midpoints;
    auto mid = [&](int a, int b) {
        // The smaller index goes first, so the two triangles that share an edge, and walk it in
        // opposite directions, get the same midpoint. The 30 edges thus add 30 points to the 12
        // corners, 42 in all; without the lookup there would be 60 midpoints and seams between the
        // faces.
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = midpoints.find(key);
        if (it != midpoints.end()) return it->second;
        p.push_back(normalize((p[a] + p[b]) * 0.5f));
        return midpoints[key] = static_cast<int>(p.size()) - 1;
    };
    PolyMesh m;
    for (size_t i = 0; i < tris.size(); i += 3) {
        int a = tris[i], b = tris[i + 1], c = tris[i + 2];
        int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        // Three corner triangles and then the middle one, all wound like the triangle they split.
        for (int q : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) m.faceVertIndices.push_back(q);
        for (int k = 0; k < 4; ++k) m.faceVertCounts.push_back(3);
    }
    m.positions = p;
    return m;
}

// Bakes each builtin into dir and lists it as an object without an OBJ path, which sends
// loadObjectMesh to the metadata. If the second bake fails, objects still holds the first entry.
bool makeBuiltinScene(const std::string& dir, std::vector<ObjectSpec>& objects, SetupError& error) {
    struct BuiltinObject {
        const char* file;
        PolyMesh mesh;
        Ptex::MeshType meshType;
        Pattern pattern;
        float density;
        Transform transform;
        const char* filterType;
    } builtins[] = {
        {"builtin-house.ptx", builtinHouseMesh(), Ptex::mt_quad, Pattern::Checker, 48.0f,
         Transform(Vec3(-75.0f, 0.0f, 15.0f), Vec3(-1.25f, -0.3f, 0.0f), Vec3(1.1f, 1.1f, 1.1f)),
         "4"},
        {"builtin-sphere.ptx", builtinSphereMesh(), Ptex::mt_triangle, Pattern::World, 48.0f,
         Transform(Vec3(20.0f, -35.0f, 10.0f), Vec3(1.3f, 0.1f, -0.3f), Vec3(0.8f, 0.8f, 0.8f)),
         "1"},
    };
    objects.clear();
    for (const BuiltinObject& object : builtins) {
        BakeOptions options;
        options.meshType = object.meshType;
        options.pattern = object.pattern;
        options.density = object.density;
        const std::string path = dir + "/" + object.file;
        BakeReport report;
        std::string problem;
        if (!bakePtex(object.mesh, options, path, report, problem)) {
            error = {path, problem};
            return false;
        }
        ObjectSpec entry;
        entry.ptexPath = path;  // the file carries its mesh
        entry.transform = object.transform;
        entry.parameters = {{"filter_type", object.filterType}};
        objects.push_back(entry);
    }
    return true;
}

bool loadPluginModule(PluginModule& module, const std::string& modulePath, std::string& used,
                      SetupError& error) {
    used = modulePath;
    if (used.empty()) {
        for (const std::string& candidate : defaultModulePaths())
            if (std::ifstream(candidate)) {
                used = candidate;
                break;
            }
        if (used.empty()) {
            error = {defaultModulePaths().front(), "plug-in module not found (use --module)"};
            return false;
        }
    }
    std::string problem;
    if (!module.load(used, "VezIziz", problem)) {
        error = {used, problem};
        return false;
    }
    return true;
}

bool listPluginParameters(const std::string& modulePath, std::string& text, SetupError& error) {
    PluginModule module;
    std::string used;
    if (!loadPluginModule(module, modulePath, used, error)) return false;
    const LUtils::LorvoParameterListDesc* desc = module.parameters();
    if (!desc) {
        error = {used, "the plug-in registers no parameters"};
        return false;
    }
    text = describeParameters(*desc);
    return true;
}

bool runRenderJob(const RenderJob& job, RenderResult& result, SetupError& error) {
    std::vector<PolyMesh> meshes(job.objects.size());
    for (size_t i = 0; i < job.objects.size(); ++i)
        if (!loadObjectMesh(job.objects[i], meshes[i], error)) return false;

    // Declared before the instances, so that on every return they are destroyed while the module
    // still exists.
    PluginModule module;
    std::string path, problem;
    if (!loadPluginModule(module, job.modulePath, path, error)) return false;

    std::vector<std::unique_ptr<PluginTexture>> instances;
    // Sized once and never grown, so the meshes and triangles handed to setMesh keep their
    // addresses during the render.
    std::vector<RenderObject> objects(job.objects.size());
    LUtils::LorvoRenderer renderer;
    // The same lower bound of one that renderScene applies, so the thread indices it puts in its
    // requests stay below this count.
    renderer.renderSettings.numThreads = std::max(job.options.threads, 1);
    // Megabytes to bytes: 64 becomes 67108864.
    renderer.renderSettings.textureMemory = job.options.textureMemoryMB << 20;
    renderer.frameState.time = 0.0;
    for (size_t i = 0; i < job.objects.size(); ++i) {
        const ObjectSpec& entry = job.objects[i];
        auto instance = std::make_unique<PluginTexture>(module);
        if (!instance->ok()) {
            error = {path, "the plug-in made no usable texture instance"};
            return false;
        }
        if (!instance->setValue("ptex_file", entry.ptexPath, problem)) {
            error = {path, problem};
            return false;
        }
        for (const auto& [name, value] : entry.parameters)
            if (!instance->setValue(name, value, problem)) {
                error = {"--set " + name, problem};
                return false;
            }
        RenderObject& object = objects[i];
        object.mesh = std::move(meshes[i]);
        object.triangles = fanTriangles(object.mesh);
        object.transform = entry.transform;
        object.texture = instance->texture();
        if (!instance->setMesh(object.mesh, object.triangles)) {
            error = {path, "the plug-in does not take the mesh parameters"};
            return false;
        }
        // Only the pointer moves; the instance stays where it is on the heap.
        instances.push_back(std::move(instance));
    }
    // All instances finish one stage before any enters the next. The end calls below mirror this
    // and also run when renderScene fails, since ok is looked at only after them.
    for (auto& instance : instances) instance->renderBegin(renderer);
    for (auto& instance : instances) instance->frameBegin(renderer);
    std::string renderProblem;
    bool ok = renderScene(objects, job.options, result, renderProblem);
    for (auto& instance : instances) instance->frameEnd();
    for (auto& instance : instances) instance->renderEnd();
    instances.clear();
    if (!ok) error = {"", renderProblem};
    return ok;
}

}  // namespace vez::tools
