#pragma once
// A small multithreaded renderer that shades every hit through a texture plug-in.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/Camera.h"
#include "tools/Image.h"
#include "tools/PolyMesh.h"
#include "tools/Transform.h"

namespace vez::plugin {
class TextureInterface;
}  // namespace vez::plugin

namespace vez::tools {

struct RenderObject {
    PolyMesh mesh;                   // object space
    std::vector<int32_t> triangles;  // render triangles, three vertex indices each
    Transform transform;
    plugin::TextureInterface* texture = nullptr;  // asked for the colour of every hit
};

struct RenderOptions {
    int width = 640, height = 480;
    int samples = 1;  // per pixel; 1 samples the pixel centre
    int threads = 1;
    int64_t textureMemoryMB = 1024;            // the plug-ins' texture budget; 0: no limit
    float azimuth = 30.0f, elevation = 20.0f;  // degrees
    bool progress = false;
    bool useAlpha = false;  // blend over the background by the texture's alpha
};

struct RenderStats {
    double seconds = 0.0;
    int64_t requests = 0;  // shading requests sent to textures
    int64_t repeats = 0;   // requests for a hit already asked at the same slot and stamp
};

struct RenderResult {
    Image image;    // shaded
    Image texture;  // the texture colour of the first sample of every pixel (background 0)
    std::vector<int> hitObject, hitTriangle;  // per pixel, -1 for background
    std::vector<Vec3> hitPoint;               // per pixel, in the hit object's space
    RenderStats stats;
};

// World-space bounds of all objects.
void sceneBounds(const std::vector<RenderObject>& objects, Vec3& lo, Vec3& hi);

// Bytes a width x height render holds: the shaded and texture images and the hit records of
// every pixel.
int64_t renderBytes(int width, int height);

// Empty when a width x height render fits in the memory this process may take (physical
// memory, and what its address-space and data-size limits leave), else why not.
std::string renderSizeProblem(int width, int height);

// False with the reason in `error` when the ray caster cannot be set up.
bool renderScene(const std::vector<RenderObject>& objects, const RenderOptions& options,
                 RenderResult& result, std::string& error);

}  // namespace vez::tools
