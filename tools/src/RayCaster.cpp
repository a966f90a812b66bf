#include "tools/RayCaster.h"

#include <embree3/rtcore.h>

#include <limits>
#include <string>

namespace vez::tools {

RayCaster::RayCaster(int threads) {
    const std::string config = threads > 0 ? "threads=" + std::to_string(threads) : "";
    RTCDevice device = rtcNewDevice(config.empty() ? nullptr : config.c_str());
    if (!device) {
        error_ = "cannot create the Embree device";
        return;
    }
    device_ = device;
    RTCScene scene = rtcNewScene(device);
    // Compact leaves: half the memory for the hierarchy of a large mesh (70 MB, not 138, at
    // two million triangles), fresh pages the build faults in while its threads wait on each
    // other. The hits are the same.
    if (scene) rtcSetSceneFlags(scene, RTC_SCENE_FLAG_COMPACT);
    scene_ = scene;
}

RayCaster::~RayCaster() {
    if (scene_) rtcReleaseScene(static_cast<RTCScene>(scene_));
    if (device_) rtcReleaseDevice(static_cast<RTCDevice>(device_));
}

int RayCaster::addMesh(const std::vector<Vec3>& positions, const Transform& transform,
                       const std::vector<int32_t>& triangles) {
    const int object = objects_++;
    if (!device_ || positions.empty() || triangles.size() < 3) return object;
    RTCGeometry geom = rtcNewGeometry(static_cast<RTCDevice>(device_), RTC_GEOMETRY_TYPE_TRIANGLE);
    // World positions go straight into the caster's buffer and the indices are shared: at a
    // million faces the two copies took about 0.1 s, a third of the render on 15 threads.
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), positions.size()));
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3 w = transform.point(positions[i]);
        v[3 * i] = w.x;
        v[3 * i + 1] = w.y;
        v[3 * i + 2] = w.z;
    }
    rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data(),
                               0, 3 * sizeof(uint32_t), triangles.size() / 3);
    rtcCommitGeometry(geom);
    unsigned id = rtcAttachGeometry(static_cast<RTCScene>(scene_), geom);
    rtcReleaseGeometry(geom);
    if (geometryToObject_.size() <= id) geometryToObject_.resize(id + 1, -1);
    geometryToObject_[id] = object;
    return object;
}

void RayCaster::commit() {
    if (scene_) rtcCommitScene(static_cast<RTCScene>(scene_));
}

bool RayCaster::intersect(const Ray& ray, RayHit& hit) const {
    if (!scene_) return false;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = ray.origin.x;
    rh.ray.org_y = ray.origin.y;
    rh.ray.org_z = ray.origin.z;
    rh.ray.dir_x = ray.direction.x;
    rh.ray.dir_y = ray.direction.y;
    rh.ray.dir_z = ray.direction.z;
    rh.ray.tnear = 0.0f;
    // Starts unbounded; on a hit Embree shortens tfar to the hit distance, which is read back
    // below. That distance is in multiples of the direction's length.
    rh.ray.tfar = std::numeric_limits<float>::infinity();
    rh.ray.time = 0.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    // Has to be preset, because Embree leaves it untouched on a miss and the test after the call
    // depends on it.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(static_cast<RTCScene>(scene_), &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID || rh.hit.geomID >= geometryToObject_.size())
        return false;
    hit.object = geometryToObject_[rh.hit.geomID];
    hit.triangle = static_cast<int>(rh.hit.primID);
    hit.distance = rh.ray.tfar;
    // Embree's geometric normal is not of unit length.
    hit.normal = normalize(Vec3(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z));
    return true;
}

}  // namespace vez::tools
