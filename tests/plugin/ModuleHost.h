/*
 * Loads the built plug-in through its exported entry point and gives tests direct hold of its
 * descriptor, the host and the instances. A test sets parameters through Instance, makes the
 * render and frame calls on iface, then hands contexts built by request to eval. OffsetObject and
 * request share one offset: request carries a point out to world space and toObjectSpace brings it
 * back, so quadScene coordinates can be used as they stand. A ModuleHost has to outlive each
 * Instance made from its desc, because deleting an instance runs code in the loaded module.
 */
#pragma once
// Drives the built plug-in module as a host does: dlopen, getLibDesc, registration,
// instances, parameter values, render and frame calls, shading requests.

#include <dlfcn.h>

#include <string>
#include <vector>

#include <lorvo/LorvoPluginHost.h>
#include <lorvo/LorvoRenderer.h>
#include <lorvo/LorvoShading.h>
#include <plugin/LorvoPluginDesc.h>
#include <plugin/LorvoPluginInterface.h>
#include <plugin/Plugin.h>
#include <plugin/PluginLibDesc.h>
#include <plugin/TextureInterface.h>

namespace vez::test {

// The mesh lists of one scene object.
struct MeshLists {
    std::vector<LUtils::Vector3> vertices;
    std::vector<int32_t> origFaces;
    // Corner count of each original polygon. It cuts origFaces into runs, so the counts must add
    // up to its size, as 4 + 3 + 5 = 12 does in quadScene().
    std::vector<int32_t> origFacesDegree;
    // Vertex indices of the triangles, three to a render face, so render face n starts at index
    // 3n.
    std::vector<int32_t> faces;
};

// A quad-mesh object: a unit quad, a triangle and a convex pentagon in the plane z = 0.
// Ptex ids: quad 0, triangle 1..3, pentagon 4..8. Render faces: quad 0-1, triangle 2,
// pentagon 3-5.
inline MeshLists quadScene() {
    MeshLists m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},       {0, 1, 0},       {2, 0, 0},
                  {3, 0, 0}, {4, 0, 0}, {4.5f, 0.6f, 0}, {3.5f, 1.2f, 0}, {2.5f, 0.6f, 0}};
    // The quad and the triangle share vertices 1 and 2. A quad takes one Ptex id and other
    // polygons take one per corner, which gives 1 + 3 + 5 = 9 ids.
    m.origFaces = {0, 1, 2, 3, 1, 4, 2, 5, 6, 7, 8, 9};
    m.origFacesDegree = {4, 3, 5};
    // Each polygon is fanned from its first corner into degree - 2 triangles: 2 + 1 + 3 = 6 render
    // faces. The pentagon 5 6 7 8 9 becomes 5 6 7, 5 7 8 and 5 8 9.
    m.faces = {0, 1, 2, 0, 2, 3, 1, 4, 2, 5, 6, 7, 5, 7, 8, 5, 8, 9};
    return m;
}

// A hit object moved by `offset` in world space; toObjectSpace undoes the move.
class OffsetObject : public LUtils::LorvoObject, public LUtils::ObjectSpaceInterface {
public:
    explicit OffsetObject(LUtils::Vector3 offset = {}) : offset_(offset) {}
    void* getInterface(uint64_t id) override {
        // The cast matters because the result is a void pointer: this class has two bases, and the
        // caller must receive the address of the ObjectSpaceInterface part, not that of the whole
        // object.
        return id == LUtils::kObjectSpaceInterfaceId
                   ? static_cast<LUtils::ObjectSpaceInterface*>(this)
                   : nullptr;
    }
    LUtils::Vector3 toWorldSpace(const LUtils::ShadingContext&,
                                 const LUtils::Vector3& p) const override {
        return {p.x + offset_.x, p.y + offset_.y, p.z + offset_.z};
    }
    LUtils::Vector3 vectorToObjectSpace(const LUtils::ShadingContext&,
                                        const LUtils::Vector3& v) const override {
        // Directions and normals are unchanged by a pure translation, so the four vector and
        // normal conversions return their input.
        return v;
    }
    LUtils::Vector3 vectorToWorldSpace(const LUtils::ShadingContext&,
                                       const LUtils::Vector3& v) const override {
        return v;
    }
    LUtils::Vector3 normalToObjectSpace(const LUtils::ShadingContext&,
                                        const LUtils::Vector3& n) const override {
        return n;
    }
    LUtils::Vector3 normalToWorldSpace(const LUtils::ShadingContext&,
                                       const LUtils::Vector3& n) const override {
        return n;
    }
    LUtils::Vector3 toObjectSpace(const LUtils::ShadingContext&,
                                  const LUtils::Vector3& p) const override {
        return {p.x - offset_.x, p.y - offset_.y, p.z - offset_.z};
    }
    LUtils::Vector3 offset() const { return offset_; }

private:
    LUtils::Vector3 offset_;
};

// A request for object-space point `p` on render face `face`, the ray coming down the z axis.
inline LUtils::ShadingContext request(const OffsetObject& obj, int32_t face, LUtils::Vector3 p,
                                      LUtils::Vector3 dPdx, LUtils::Vector3 dPdy, int32_t thread,
                                      int32_t slot, uint32_t stamp) {
    LUtils::ShadingContext ctx;
    ctx.threadRecord.threadIndex = thread;
    ctx.cacheSlot = slot;
    ctx.hitStamp = stamp;
    LUtils::Vector3 o = obj.offset();
    // The origin sits 4 above the point and hitDistance is 4, so origin + 4 * direction lands on
    // the point in world space. With offset (1, 0, 0), p (0.3, 0.2, 0) gives the origin (1.3, 0.2,
    // 4) and the hit (1.3, 0.2, 0).
    ctx.rayOrigin = {p.x + o.x, p.y + o.y, p.z + o.z + 4.0f};
    ctx.rayDirection = {0.0f, 0.0f, -1.0f};
    ctx.hitDistance = 4.0f;
    ctx.hitShift = {0.0f, 0.0f, 0.0f};
    ctx.hitShiftScale = 0.0f;
    // The context holds a pointer to obj, not a copy, so obj must stay alive for as long as the
    // context is used.
    ctx.hitObject = const_cast<OffsetObject*>(&obj);
    ctx.hitFace = face;
    ctx.dPdx = dPdx;
    ctx.dPdy = dPdy;
    return ctx;
}

class ModuleHost {
public:
    // A constructor can't return load's result, so tests check desc before going on. error has
    // text only when dlopen itself failed.
    ModuleHost() { load(); }
    ~ModuleHost() { unload(); }
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    bool load() {
        // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at its first
        // call; RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded
        // later.
        handle = dlopen(VEZ_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        auto fn = reinterpret_cast<plugin::GetLibDescFunc>(dlsym(handle, VEZ_GET_LIB_DESC_SYMBOL));
        lib = fn ? fn() : nullptr;
        if (!lib) return false;
        lib->registerPlugins(&registry);
        desc = static_cast<plugin::LorvoPluginDesc*>(registry.pluginDesc(0));
        if (desc) desc->registerPlugin(&host);
        return desc != nullptr;
    }

    // The descriptor is withdrawn before dlclose because unregisterPlugin needs the module still
    // mapped. Each step tests its pointer and clears it, so this also works after a partial load
    // or when called twice.
    void unload() {
        if (desc) desc->unregisterPlugin(&host);
        desc = nullptr;
        lib = nullptr;
        if (handle) dlclose(handle);
        handle = nullptr;
    }

    void* handle = nullptr;
    std::string error;
    plugin::PluginLibDesc* lib = nullptr;
    plugin::LorvoPluginDesc* desc = nullptr;
    LUtils::LorvoPluginRegistry registry;
    LUtils::LorvoPluginHost host;
};

// One instance made by the module's descriptor and destroyed through it.
class Instance {
public:
    explicit Instance(plugin::LorvoPluginDesc* desc)
        : plugin(desc->newPlugin(nullptr)), desc_(desc) {
        // Without a plug-in, iface and texture stay null, so tests check the pointers before using
        // the helpers below.
        if (!plugin) return;
        iface = static_cast<plugin::LorvoPluginInterface*>(
            plugin->getInterface(LUtils::kPluginInterfaceId));
        texture = static_cast<plugin::TextureInterface*>(
            plugin->getInterface(LUtils::kTextureInterfaceId));
    }
    ~Instance() { desc_->deletePlugin(plugin); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    LUtils::LorvoPluginParameter* param(const char* name) { return iface->getParameter(name); }
    // An unknown parameter name gives false here, since param returns null for it.
    bool setString(const char* n, const char* v) { return param(n) && param(n)->setString(v); }
    bool setInt(const char* n, int32_t v) { return param(n) && param(n)->setInt(v); }
    bool setFloat(const char* n, float v) { return param(n) && param(n)->setFloat(v); }
    bool setBool(const char* n, bool v) { return param(n) && param(n)->setBool(v); }

    // Sets the four mesh lists; an empty vector leaves that list without a value.
    void setMesh(const MeshLists& m, double time = 0.0) {
        auto ints = [&](const char* name, const std::vector<int32_t>& v) {
            // Values are kept per time, so clearing first makes a later setMesh replace the mesh
            // instead of adding a second time sample.
            param(name)->clearValues();
            if (!v.empty()) param(name)->setIntList(v.data(), static_cast<int32_t>(v.size()), time);
        };
        param("vertices")->clearValues();
        if (!m.vertices.empty())
            param("vertices")
                ->setVectorList(m.vertices.data(), static_cast<int32_t>(m.vertices.size()), time);
        ints("origFaces", m.origFaces);
        ints("origFacesDegree", m.origFacesDegree);
        ints("faces", m.faces);
    }

    LUtils::Color4 eval(const LUtils::ShadingContext& ctx) { return texture->evaluateColor(ctx); }

    plugin::PluginBase* plugin = nullptr;
    plugin::LorvoPluginInterface* iface = nullptr;
    plugin::TextureInterface* texture = nullptr;

private:
    plugin::LorvoPluginDesc* desc_;
};

inline std::string fixture(const char* name) {
    return std::string(VEZ_TEST_DATA) + "/ptex/" + name;
}

}  // namespace vez::test
