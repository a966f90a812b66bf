#include "tools/Renderer.h"

#include <lorvo/LorvoShading.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plugin/TextureInterface.h"
#include "tools/ProgressBar.h"
#include "tools/RayCaster.h"
#include "tools/RenderThreads.h"

namespace vez::tools {

namespace {

constexpr int kTile = 16;

// The hit object handed to the texture: maps world points back into the object's space.
class HostObject final : public LUtils::LorvoObject, public LUtils::ObjectSpaceInterface {
public:
    explicit HostObject(const Transform& t) : transform_(t) {}
    void* getInterface(uint64_t id) override {
        return id == LUtils::kObjectSpaceInterfaceId
                   ? static_cast<void*>(static_cast<LUtils::ObjectSpaceInterface*>(this))
                   : nullptr;
    }
    LUtils::Vector3 toWorldSpace(const LUtils::ShadingContext&,
                                 const LUtils::Vector3& p) const override {
        return transform_.point(p);
    }
    LUtils::Vector3 vectorToObjectSpace(const LUtils::ShadingContext&,
                                        const LUtils::Vector3& v) const override {
        return transform_.inverseVector(v);
    }
    LUtils::Vector3 vectorToWorldSpace(const LUtils::ShadingContext&,
                                       const LUtils::Vector3& v) const override {
        return transform_.vector(v);
    }
    LUtils::Vector3 normalToObjectSpace(const LUtils::ShadingContext&,
                                        const LUtils::Vector3& n) const override {
        return transform_.normalToObject(n);
    }
    LUtils::Vector3 normalToWorldSpace(const LUtils::ShadingContext&,
                                       const LUtils::Vector3& n) const override {
        return transform_.normalToWorld(n);
    }
    LUtils::Vector3 toObjectSpace(const LUtils::ShadingContext&,
                                  const LUtils::Vector3& p) const override {
        return transform_.inversePoint(p);
    }

private:
    Transform transform_;
};

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float unitFloat(uint32_t h) {
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Where the offset ray meets the hit's tangent plane, relative to the hit.
Vec3 differential(const Ray& offset, const Vec3& hit, const Vec3& normal) {
    float denom = dot(offset.direction, normal);
    if (std::fabs(denom) < 1e-8f) return {};
    float t = dot(hit - offset.origin, normal) / denom;
    return offset.origin + offset.direction * t - hit;
}

Vec3 background(int y, int height) {
    float t = static_cast<float>(y) / static_cast<float>(std::max(height - 1, 1));
    return lerp(Vec3(0.045f, 0.05f, 0.065f), Vec3(0.008f, 0.008f, 0.01f), t);
}

struct ThreadState {
    int index = 0;
    uint32_t nextStamp = 1;
    int64_t requests = 0, repeats = 0;
    std::vector<uint32_t> slotStamps;  // last stamp asked at every slot
};

// Asks a texture as a host's shader would: once for the colour input and once more, for the
// same hit, for the opacity input.
LUtils::Color4 shade(plugin::TextureInterface* texture, LUtils::ShadingContext& ctx,
                     ThreadState& ts, LUtils::Color4& opacity) {
    LUtils::Color4 colour(1, 1, 1, 1);
    opacity = colour;
    if (!texture) return colour;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t& last = ts.slotStamps[static_cast<size_t>(ctx.cacheSlot)];
        ts.repeats += last == ctx.hitStamp ? 1 : 0;
        last = ctx.hitStamp;
        ++ts.requests;
        (pass == 0 ? colour : opacity) = texture->evaluateColor(ctx);
    }
    return colour;
}

// What the process may still take, and what bounds it.
struct MemoryBound {
    int64_t bytes;
    const char* what;
};

MemoryBound memoryBound() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    MemoryBound bound{
        pages > 0 && page > 0 ? int64_t(pages) * page : std::numeric_limits<int64_t>::max(),
        "of physical memory"};
    if (page <= 0) return bound;
    // Pages mapped in all, and of those data and stack.
    long long mapped = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld %lld %lld %lld %lld", &mapped, &resident, &shared, &text,
                        &lib, &data) != 6)
            mapped = data = 0;
        std::fclose(f);
    }
    auto limit = [&](int resource, long long used, const char* what) {
        struct rlimit r;
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return;
        const int64_t cap = int64_t(std::min<rlim_t>(r.rlim_cur, rlim_t(INT64_MAX)));
        const int64_t left = std::max<int64_t>(0, cap - int64_t(used) * page);
        if (left < bound.bytes) bound = {left, what};
    };
    limit(RLIMIT_AS, mapped, "left under the address-space limit (ulimit -v)");
    limit(RLIMIT_DATA, data, "left under the data-size limit (ulimit -d)");
    return bound;
}

std::string sizeText(int64_t bytes) {
    char text[32];
    if (bytes >= 1000000000)
        std::snprintf(text, sizeof(text), "%.1f GB", double(bytes) / 1e9);
    else
        std::snprintf(text, sizeof(text), "%.1f MB", double(bytes) / 1e6);
    return text;
}

constexpr int64_t kPixelBytes = 2 * sizeof(Vec3)                   // image, texture
                                + 2 * sizeof(int) + sizeof(Vec3);  // the hit records

}  // namespace

int64_t renderBytes(int width, int height) {
    return int64_t(std::max(width, 1)) * std::max(height, 1) * kPixelBytes;
}

std::string renderSizeProblem(int width, int height) {
    const int64_t need = renderBytes(width, height);
    const MemoryBound bound = memoryBound();
    if (need <= bound.bytes) return {};
    return "the render needs " + sizeText(need) + " (" + std::to_string(kPixelBytes) +
           " bytes a pixel), more than the " + sizeText(bound.bytes) + " " + bound.what;
}

void sceneBounds(const std::vector<RenderObject>& objects, Vec3& lo, Vec3& hi) {
    const float inf = std::numeric_limits<float>::infinity();
    lo = {inf, inf, inf};
    hi = {-inf, -inf, -inf};
    for (const RenderObject& o : objects)
        for (const Vec3& p : o.mesh.positions) {
            Vec3 w = o.transform.point(p);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], w[a]);
                hi[a] = std::max(hi[a], w[a]);
            }
        }
    if (!(lo.x <= hi.x)) lo = hi = Vec3();
}

bool renderScene(const std::vector<RenderObject>& objects, const RenderOptions& options,
                 RenderResult& result, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    RayCaster caster(std::max(options.threads, 1));
    if (!caster.ok()) {
        error = caster.error();
        return false;
    }
    std::vector<HostObject> hosts;
    hosts.reserve(objects.size());
    for (const RenderObject& o : objects) {
        std::vector<Vec3> world(o.mesh.positions.size());
        for (size_t i = 0; i < world.size(); ++i) world[i] = o.transform.point(o.mesh.positions[i]);
        caster.addMesh(world, o.triangles);
        hosts.emplace_back(o.transform);
    }
    caster.commit();

    const int w = std::max(options.width, 1), h = std::max(options.height, 1);
    const int spp = std::max(options.samples, 1);
    const int threads = std::max(options.threads, 1);
    Vec3 lo, hi;
    sceneBounds(objects, lo, hi);
    const Camera camera(lo, hi, options.azimuth, options.elevation, w, h);
    // NaN or infinite orbit angles, or a scene placed beyond float range, give rays that the
    // ray caster cannot take.
    for (const Ray& corner : {camera.ray(0, 0), camera.ray(w + 1.0f, h + 1.0f)})
        if (!finite(corner.origin) || !finite(corner.direction)) {
            error =
                "the camera cannot frame the scene (check the orbit angles and the object "
                "transform)";
            return false;
        }

    result.image = Image(w, h);
    result.texture = Image(w, h);
    result.hitObject.assign(static_cast<size_t>(w) * h, -1);
    result.hitTriangle.assign(static_cast<size_t>(w) * h, -1);
    result.hitPoint.assign(static_cast<size_t>(w) * h, Vec3());
    const int tilesX = (w + kTile - 1) / kTile, tilesY = (h + kTile - 1) / kTile;
    std::atomic<int> nextTile{0};
    ProgressBar progress(tilesX * tilesY, options.progress);
    std::vector<ThreadState> states(threads);
    const int grid = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(spp))));

    auto work = [&](ThreadState& ts) {
        ts.slotStamps.assign(static_cast<size_t>(spp), 0);
        for (int tile; (tile = nextTile.fetch_add(1)) < tilesX * tilesY;) {
            const int x0 = (tile % tilesX) * kTile, y0 = (tile / tilesX) * kTile;
            for (int y = y0; y < std::min(y0 + kTile, h); ++y)
                for (int x = x0; x < std::min(x0 + kTile, w); ++x) {
                    Vec3 sum;
                    const size_t pixel = static_cast<size_t>(y) * w + x;
                    for (int s = 0; s < spp; ++s) {
                        float fx = 0.5f, fy = 0.5f;
                        if (spp > 1) {
                            uint32_t r =
                                hash(static_cast<uint32_t>(pixel) * 9781u + s * 6271u + 1u);
                            fx = (static_cast<float>(s % grid) + unitFloat(r)) / grid;
                            fy =
                                (static_cast<float>((s / grid) % grid) + unitFloat(hash(r))) / grid;
                        }
                        const float px = x + fx, py = y + fy;
                        const Ray ray = camera.ray(px, py);
                        RayHit hit;
                        if (!caster.intersect(ray, hit)) {
                            sum = sum + background(y, h);
                            continue;
                        }
                        const Vec3 p = ray.origin + ray.direction * hit.distance;
                        const Transform& t = objects[hit.object].transform;
                        LUtils::ShadingContext ctx;
                        ctx.threadRecord.threadIndex = ts.index;
                        ctx.cacheSlot = s;
                        ctx.hitStamp = ts.nextStamp++;
                        if (ts.nextStamp == 0) ts.nextStamp = 1;
                        ctx.rayOrigin = (ray.origin);
                        ctx.rayDirection = (ray.direction);
                        ctx.hitDistance = hit.distance;
                        ctx.hitObject = &hosts[hit.object];
                        ctx.hitFace = hit.triangle;
                        // Differentials in the object's space, where the texture maps.
                        ctx.dPdx = (t.inverseVector(
                            differential(camera.ray(px + 1.0f, py), p, hit.normal)));
                        ctx.dPdy = (t.inverseVector(
                            differential(camera.ray(px, py + 1.0f), p, hit.normal)));
                        LUtils::Color4 opacity;
                        LUtils::Color4 c = shade(objects[hit.object].texture, ctx, ts, opacity);
                        const Vec3 colour(c.r, c.g, c.b);
                        const float light =
                            0.25f + 0.75f * std::fabs(dot(hit.normal, ray.direction));
                        Vec3 shaded = colour * light;
                        if (options.useAlpha)
                            shaded =
                                lerp(background(y, h), shaded, std::clamp(opacity.a, 0.0f, 1.0f));
                        sum = sum + shaded;
                        if (s == 0) {
                            result.texture.at(x, y) = colour;
                            result.hitObject[pixel] = hit.object;
                            result.hitTriangle[pixel] = hit.triangle;
                            result.hitPoint[pixel] = t.inversePoint(p);
                        }
                    }
                    result.image.at(x, y) = sum * (1.0f / static_cast<float>(spp));
                }
            progress.advance();
        }
    };
    for (int i = 0; i < threads; ++i) states[i].index = i;
    const bool started = runOnThreads(
        threads, [&](int i) { work(states[i]); }, [&] { nextTile.store(tilesX * tilesY); }, error);
    progress.finish();
    if (!started) return false;

    result.stats = RenderStats();
    for (const ThreadState& ts : states) {
        result.stats.requests += ts.requests;
        result.stats.repeats += ts.repeats;
    }
    result.stats.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace vez::tools
