#include "tools/Renderer.h"

#include <lorvo/LorvoShading.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>

#include "plugin/TextureInterface.h"
#include "tools/ProgressBar.h"
#include "tools/RayCaster.h"
#include "tools/RenderThreads.h"

namespace vez::tools {

namespace {

// Tile side in pixels; a tile is the unit of work a thread takes.
constexpr int kTile = 16;

// The hit object handed to the texture: maps world points back into the object's space.
class HostObject final : public LUtils::LorvoObject, public LUtils::ObjectSpaceInterface {
public:
    explicit HostObject(const Transform& t) : transform_(t) {}
    // The inner cast matters: the class has two bases, and the caller gets a bare void pointer
    // that must point at the ObjectSpaceInterface part.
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

// Mixes the bits with shifts and odd multipliers. Each step can be undone, so different inputs
// never share a result.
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
    // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and stays
    // below 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Where the offset ray meets the hit's tangent plane, relative to the hit.
Vec3 differential(const Ray& offset, const Vec3& hit, const Vec3& normal) {
    float denom = dot(offset.direction, normal);
    // A ray nearly parallel to the plane meets it very far away or not at all; a zero differential
    // is used instead.
    if (std::fabs(denom) < 1e-8f) return {};
    float t = dot(hit - offset.origin, normal) / denom;
    return offset.origin + offset.direction * t - hit;
}

Vec3 background(int y, int height) {
    // Runs from 0 in the top row to 1 in the bottom row. An image one row high divides by 1.
    float t = static_cast<float>(y) / static_cast<float>(std::max(height - 1, 1));
    return lerp(Vec3(0.045f, 0.05f, 0.065f), Vec3(0.008f, 0.008f, 0.01f), t);
}

// One render thread's record, on cache lines of its own: each thread updates its record with
// every request, and records sharing a line slowed all of them (at 15 threads the padding gives
// about a quarter more requests a second).
struct alignas(128) ThreadState {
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
    // With no points lo is still above hi, and the box collapses to a default point.
    if (!(lo.x <= hi.x)) lo = hi = Vec3();
}

namespace {

// The meshes in world space in the ray caster, and the hit object the texture is handed for
// each.
void buildRayCaster(const std::vector<RenderObject>& objects, RayCaster& caster,
                    std::vector<HostObject>& hosts) {
    hosts.reserve(objects.size());
    for (const RenderObject& o : objects) {
        caster.addMesh(o.mesh.positions, o.transform, o.triangles);
        hosts.emplace_back(o.transform);
    }
    caster.commit();
}

// The camera on the scene's bounds, orbited as the options say.
Camera frameCamera(const std::vector<RenderObject>& objects, const RenderOptions& options, int w,
                   int h) {
    Vec3 lo, hi;
    sceneBounds(objects, lo, hi);
    return Camera(lo, hi, options.azimuth, options.elevation, w, h);
}

// NaN or infinite orbit angles, or a scene placed beyond float range, give rays that the ray
// caster cannot take.
bool raysAreFinite(const Camera& camera, int w, int h) {
    for (const Ray& corner : {camera.ray(0, 0), camera.ray(w + 1.0f, h + 1.0f)})
        if (!finite(corner.origin) || !finite(corner.direction)) return false;
    return true;
}

// Both images and the hit records, w x h pixels of background.
void clearResult(RenderResult& result, int w, int h) {
    result.image = Image(w, h);
    result.texture = Image(w, h);
    result.hitObject.assign(static_cast<size_t>(w) * h, -1);
    result.hitTriangle.assign(static_cast<size_t>(w) * h, -1);
    result.hitPoint.assign(static_cast<size_t>(w) * h, Vec3());
}

// Hands the images and hit records of `cleared` to `result`; its stats stay.
void takeCleared(RenderResult& cleared, RenderResult& result) {
    result.image = std::move(cleared.image);
    result.texture = std::move(cleared.texture);
    result.hitObject = std::move(cleared.hitObject);
    result.hitTriangle = std::move(cleared.hitTriangle);
    result.hitPoint = std::move(cleared.hitPoint);
}

// One pass over the image in tiles of kTile pixels: each render thread takes the next tile
// until none is left, and writes only the pixels of its tiles.
class TilePass {
public:
    TilePass(const std::vector<RenderObject>& objects, std::vector<HostObject>& hosts,
             const RayCaster& caster, const Camera& camera, const RenderOptions& options,
             RenderResult& result)
        : objects_(objects),
          hosts_(hosts),
          caster_(caster),
          camera_(camera),
          useAlpha_(options.useAlpha),
          w_(result.image.width),
          h_(result.image.height),
          spp_(std::max(options.samples, 1)),
          grid_(static_cast<int>(std::ceil(std::sqrt(static_cast<float>(spp_))))),
          tilesX_((w_ + kTile - 1) / kTile),
          numTiles_(tilesX_ * ((h_ + kTile - 1) / kTile)),
          result_(result) {}

    int numTiles() const { return numTiles_; }
    // Traces tiles on the calling thread until none is left.
    void work(ThreadState& ts, ProgressBar& progress) {
        ts.slotStamps.assign(static_cast<size_t>(spp_), 0);
        for (int tile; (tile = nextTile_.fetch_add(1)) < numTiles_;) {
            traceTile(tile, ts);
            progress.advance();
        }
    }
    // Leaves no tile for the threads still working.
    void stop() { nextTile_.store(numTiles_); }

private:
    void traceTile(int tile, ThreadState& ts) {
        const int x0 = (tile % tilesX_) * kTile, y0 = (tile / tilesX_) * kTile;
        for (int y = y0; y < std::min(y0 + kTile, h_); ++y)
            for (int x = x0; x < std::min(x0 + kTile, w_); ++x) {
                Vec3 sum;
                for (int s = 0; s < spp_; ++s) sum = sum + traceSample(x, y, s, ts);
                result_.image.at(x, y) = sum * (1.0f / static_cast<float>(spp_));
            }
    }

    // Where sample s of pixel (x, y) falls in the pixel: its centre for one sample, else a
    // jittered cell of a grid x grid stratification.
    void samplePosition(size_t pixel, int s, float& fx, float& fy) const {
        fx = 0.5f, fy = 0.5f;
        if (spp_ <= 1) return;
        uint32_t r = hash(static_cast<uint32_t>(pixel) * 9781u + s * 6271u + 1u);
        fx = (static_cast<float>(s % grid_) + unitFloat(r)) / grid_;
        fy = (static_cast<float>((s / grid_) % grid_) + unitFloat(hash(r))) / grid_;
    }

    // The shaded colour one sample adds to its pixel; the first sample of a pixel also
    // records the texture colour and the hit.
    Vec3 traceSample(int x, int y, int s, ThreadState& ts) {
        const size_t pixel = static_cast<size_t>(y) * w_ + x;
        float fx, fy;
        samplePosition(pixel, s, fx, fy);
        const float px = x + fx, py = y + fy;
        const Ray ray = camera_.ray(px, py);
        RayHit hit;
        if (!caster_.intersect(ray, hit)) return background(y, h_);
        const Vec3 p = ray.origin + ray.direction * hit.distance;
        const Transform& t = objects_[hit.object].transform;
        LUtils::ShadingContext ctx = shadingContext(ts, s, ray, hit, px, py, p);
        LUtils::Color4 opacity;
        LUtils::Color4 c = shade(objects_[hit.object].texture, ctx, ts, opacity);
        const Vec3 colour(c.r, c.g, c.b);
        const float light = 0.25f + 0.75f * std::fabs(dot(hit.normal, ray.direction));
        Vec3 shaded = colour * light;
        if (useAlpha_) shaded = lerp(background(y, h_), shaded, std::clamp(opacity.a, 0.0f, 1.0f));
        if (s == 0) {
            result_.texture.at(x, y) = colour;
            result_.hitObject[pixel] = hit.object;
            result_.hitTriangle[pixel] = hit.triangle;
            result_.hitPoint[pixel] = t.inversePoint(p);
        }
        return shaded;
    }

    // The request for a hit at world point p, as a host's shader would make it: the thread's
    // next stamp, the sample's cache slot, and differentials in the object's space, where the
    // texture maps.
    LUtils::ShadingContext shadingContext(ThreadState& ts, int s, const Ray& ray, const RayHit& hit,
                                          float px, float py, const Vec3& p) {
        const Transform& t = objects_[hit.object].transform;
        LUtils::ShadingContext ctx;
        ctx.threadRecord.threadIndex = ts.index;
        ctx.cacheSlot = s;
        ctx.hitStamp = ts.nextStamp++;
        if (ts.nextStamp == 0) ts.nextStamp = 1;
        ctx.rayOrigin = ray.origin;
        ctx.rayDirection = ray.direction;
        ctx.hitDistance = hit.distance;
        ctx.hitObject = &hosts_[hit.object];
        ctx.hitFace = hit.triangle;
        ctx.dPdx = t.inverseVector(differential(camera_.ray(px + 1.0f, py), p, hit.normal));
        ctx.dPdy = t.inverseVector(differential(camera_.ray(px, py + 1.0f), p, hit.normal));
        return ctx;
    }

    const std::vector<RenderObject>& objects_;
    std::vector<HostObject>& hosts_;
    const RayCaster& caster_;
    const Camera& camera_;
    const bool useAlpha_;
    const int w_, h_, spp_, grid_;
    const int tilesX_, numTiles_;
    RenderResult& result_;
    std::atomic<int> nextTile_{0};
};

// Runs the pass on `threads` threads, each with its own state; false with the reason when a
// thread cannot be started or its work throws.
bool traceTiles(TilePass& pass, int threads, bool showProgress, std::vector<ThreadState>& states,
                std::string& error) {
    ProgressBar progress(pass.numTiles(), showProgress);
    states.assign(static_cast<size_t>(threads), ThreadState());
    for (int i = 0; i < threads; ++i) states[i].index = i;
    const bool started = runOnThreads(
        threads, [&](int i) { pass.work(states[i], progress); }, [&] { pass.stop(); }, error);
    progress.finish();
    return started;
}

// The requests every thread sent, and the time since `start`.
RenderStats gatherStats(const std::vector<ThreadState>& states,
                        std::chrono::steady_clock::time_point start) {
    RenderStats stats;
    for (const ThreadState& ts : states) {
        stats.requests += ts.requests;
        stats.repeats += ts.repeats;
    }
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

}  // namespace

bool renderScene(const std::vector<RenderObject>& objects, const RenderOptions& options,
                 RenderResult& result, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const int threads = std::max(options.threads, 1);
    const int w = std::max(options.width, 1), h = std::max(options.height, 1);
    // The result's buffers (13 MB at 640 x 480) are first touched on a thread of their own
    // while the ray caster is built: in a fresh process their page faults took 30-100 ms
    // that every render thread waited for.
    RenderResult cleared;
    std::future<void> clearing = runAside([&cleared, w, h] { clearResult(cleared, w, h); });
    RayCaster caster(threads);
    if (!caster.ok()) {
        error = caster.error();
        return false;
    }
    std::vector<HostObject> hosts;
    buildRayCaster(objects, caster, hosts);

    const Camera camera = frameCamera(objects, options, w, h);
    if (!raysAreFinite(camera, w, h)) {
        error =
            "the camera cannot frame the scene (check the orbit angles and the object transform)";
        return false;
    }

    clearing.get();
    takeCleared(cleared, result);
    TilePass pass(objects, hosts, caster, camera, options, result);
    std::vector<ThreadState> states;
    if (!traceTiles(pass, threads, options.progress, states, error)) return false;
    result.stats = gatherStats(states, start);
    return true;
}

}  // namespace vez::tools
