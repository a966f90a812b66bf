/*
 * Bakes a Ptex file from ordinary images, looked up through a mesh's UVs. bakeFromImages checks
 * the mesh and fills a Plan with each face's image and lookup, the file's channels and type, and
 * the Ptex faces as patches in UV space. FaceBaker's workers then filter the texels while the
 * calling thread writes finished faces in order. The workers read the Plan without a lock, so it
 * must be complete before they start. Pixels come through OpenImageIO's shared texture system,
 * which one conversion holds at a time.
 */
#include "tools/ImageToPtex.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "tools/InputFile.h"
#include "tools/MeshMetadata.h"
#include "tools/PtexFaceGeometry.h"
#include "tools/Quoting.h"

namespace vez::tools {

namespace {

using OIIO::TextureOpt;
using OIIO::TextureSystem;
using OIIO::TypeDesc;

const MeshProblems::Kind kNoUvSize = {"Ptex face of no size in UV, written at 1x1",
                                      "Ptex faces of no size in UV, written at 1x1"};

// Header facts only. The pixels are read later by the texture system, which finds them through
// `path`.
struct Image {
    std::string path;
    int width = 0, height = 0, channels = 0, alpha = -1;
    Ptex::DataType dataType = Ptex::dt_uint8;
};

// Where one face's texels come from.
struct Source {
    // An index into Plan::images. A UV is multiplied by `scale` and then moved by `offset`, before
    // V is flipped for the lookup.
    int image = 0;
    WrapMode wrap = WrapMode::None;
    float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
};

// How an image's channels become the file's: `from[c]` is the image channel of file channel
// c, -1 for a constant 1 (an alpha the image lacks).
struct ChannelMap {
    std::vector<int> from;
};

// The vectors have different indices: `sources` goes by mesh face, `images` and `maps` by image,
// `uvPatches` by Ptex face. A Ptex face reaches its image through uvPatches[id].origFace, then
// sources[...].image.
struct Plan {
    std::vector<Image> images;
    std::vector<Source> sources;   // per face
    std::vector<ChannelMap> maps;  // per image
    std::vector<PtexFacePatch> uvPatches;
    Ptex::DataType dataType = Ptex::dt_uint8;
    int channels = 0, alpha = -1;
};

// Formats without a Ptex counterpart, such as signed or 32-bit integers and double, are stored as
// float.
Ptex::DataType ptexTypeOf(TypeDesc t) {
    if (t == TypeDesc::UINT8) return Ptex::dt_uint8;
    if (t == TypeDesc::UINT16) return Ptex::dt_uint16;
    if (t == TypeDesc::HALF) return Ptex::dt_half;
    return Ptex::dt_float;
}

// The type that holds both: the wider integer, half beside uint8, float otherwise.
Ptex::DataType widerType(Ptex::DataType a, Ptex::DataType b) {
    if (a == b) return a;
    // Ptex orders its types uint8, uint16, half, float, so after the swap `a` is the smaller.
    // uint8 beside uint16 or half gives the other type; uint16 beside half gives float, as half
    // has too few bits for 65536 levels.
    if (a > b) std::swap(a, b);
    if (a == Ptex::dt_uint8 && b != Ptex::dt_float) return b;
    return Ptex::dt_float;
}

// Clamp also takes in the small distance by which uvRangeProblem lets a UV stray when no mode is
// given.
TextureOpt::Wrap oiioWrap(WrapMode mode) {
    switch (mode) {
        case WrapMode::Periodic:
            return TextureOpt::WrapPeriodic;
        case WrapMode::Mirror:
            return TextureOpt::WrapMirror;
        case WrapMode::Black:
            return TextureOpt::WrapBlack;
        default:
            return TextureOpt::WrapClamp;  // None: every lookup is inside the image
    }
}

std::string faceName(const MeshUvs& uvs, int f) {
    std::string name = "face " + std::to_string(f);
    const int m = f < static_cast<int>(uvs.faceMaterials.size()) ? uvs.faceMaterials[f] : -1;
    if (m >= 0 && m < static_cast<int>(uvs.materials.size()))
        name += " (material " + quotedText(uvs.materials[m].name) + ")";
    return name;
}

// Opens the file for its header alone and closes it on return. On success `error` is left empty.
bool readImage(const std::string& path, Image& image, std::string& error) {
    error = inputFileProblem(path);
    if (!error.empty()) return false;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        error = "cannot read the image: " + OIIO::geterror();
        return false;
    }
    const OIIO::ImageSpec& header = in->spec();
    image.path = path;
    image.width = header.width;
    image.height = header.height;
    image.channels = header.nchannels;
    image.alpha = header.alpha_channel;
    image.dataType = ptexTypeOf(header.format);
    if (image.width <= 0 || image.height <= 0 || image.channels <= 0) {
        error = "the image has no pixels";
        return false;
    }
    return true;
}

// Every face's image and lookup; the images in the order first used.
bool chooseSources(const PolyMesh& mesh, const MeshUvs& uvs, const ImageBakeOptions& options,
                   Plan& plan, ImageBakeReport& report, std::string& error) {
    std::map<std::string, int> imageIds;
    plan.sources.resize(static_cast<size_t>(mesh.numFaces()));
    for (int f = 0; f < mesh.numFaces(); ++f) {
        Source& s = plan.sources[f];
        std::string path = options.image;
        // A wrap from the options beats the material's. With one image given for all faces the
        // materials are not consulted, so scale stays 1 and offset 0.
        s.wrap = options.wrap;
        if (path.empty()) {
            const int m =
                f < static_cast<int>(uvs.faceMaterials.size()) ? uvs.faceMaterials[f] : -1;
            const UvMaterial* material =
                m >= 0 && m < static_cast<int>(uvs.materials.size()) ? &uvs.materials[m] : nullptr;
            if (!material || material->image.empty()) {
                error = faceName(uvs, f) + " has no image: " +
                        (material ? material->problem : std::string("it has no material")) +
                        " (give one for all faces with --image)";
                return false;
            }
            path = material->image;
            if (s.wrap == WrapMode::None) s.wrap = material->wrap;
            std::copy(material->scale, material->scale + 2, s.scale);
            std::copy(material->offset, material->offset + 2, s.offset);
        }
        // Each path is opened once, however many faces use it. The size is the id a new image
        // would get, and it is pushed under that id only after its header has been read.
        auto found = imageIds.emplace(path, static_cast<int>(plan.images.size()));
        if (found.second) {
            Image image;
            if (!readImage(path, image, error)) {
                report.errorPath = path;
                return false;
            }
            plan.images.push_back(image);
            report.images.push_back(path);
        }
        s.image = found.first->second;
    }
    return true;
}

// The file's channels: the images' own when they all have the same, else grey or RGB with
// alpha last when any image has alpha; each image's channels mapped onto them.
bool chooseChannels(Plan& plan, std::string& error) {
    // There is at least one image here: a mesh without faces has been refused, and every face has
    // been given a source.
    const Image& first = plan.images.front();
    plan.dataType = first.dataType;
    bool same = true;
    for (const Image& im : plan.images) {
        plan.dataType = widerType(plan.dataType, im.dataType);
        same = same && im.channels == first.channels && im.alpha == first.alpha;
    }
    plan.maps.resize(plan.images.size());
    // Images of one layout pass through channel for channel, whatever their number, so even seven
    // channels are kept. Only mixed layouts are limited to four.
    if (same) {
        plan.channels = first.channels;
        plan.alpha = first.alpha;
        for (ChannelMap& m : plan.maps)
            for (int c = 0; c < first.channels; ++c) m.from.push_back(c);
        return true;
    }
    bool rgb = false, alpha = false;
    for (const Image& im : plan.images) {
        if (im.channels > 4) {
            error = im.path + " has " + std::to_string(im.channels) +
                    " channels and the other images another layout: images of up to four "
                    "channels (grey or RGB, with or without alpha) are combined";
            return false;
        }
        // Colours are counted without alpha: grey with alpha has one and stays grey, RGBA has
        // three and makes the file RGB.
        rgb = rgb || im.channels - (im.alpha >= 0 ? 1 : 0) >= 3;
        alpha = alpha || im.alpha >= 0;
    }
    const int colours = rgb ? 3 : 1;
    plan.channels = colours + (alpha ? 1 : 0);
    plan.alpha = alpha ? colours : -1;
    // Example: a grey image beside an RGBA one gives 3 colours and alpha at 3. Grey repeats its
    // last colour and lacks alpha, so its map is 0, 0, 0, -1; the RGBA map is 0, 1, 2, 3.
    for (size_t i = 0; i < plan.images.size(); ++i) {
        const Image& im = plan.images[i];
        std::vector<int> colour;
        for (int c = 0; c < im.channels; ++c)
            if (c != im.alpha) colour.push_back(c);
        for (int c = 0; c < colours; ++c)
            plan.maps[i].from.push_back(colour[std::min<size_t>(c, colour.size() - 1)]);
        if (alpha) plan.maps[i].from.push_back(im.alpha);
    }
    return true;
}

// A face whose UVs leave [0, 1] needs a wrap mode.
std::string uvRangeProblem(const PolyMesh& mesh, const MeshUvs& uvs, const Plan& plan) {
    const std::vector<int> starts = mesh.faceStarts();
    // Room for rounding in exported UVs: 1.00005 passes, 1.001 does not. Across an image of 4096
    // pixels the slack is about 0.4 pixel.
    const float slack = 1e-4f;
    for (int f = 0; f < mesh.numFaces(); ++f) {
        const Source& s = plan.sources[f];
        if (s.wrap != WrapMode::None) continue;
        for (int k = 0; k < mesh.faceVertCounts[f]; ++k) {
            // Used as an index without a test. bakeFromImages has already refused faces that lack
            // a UV at some corner.
            const int t = uvs.cornerUvs[starts[f] + k];
            const float u = uvs.uvs[2 * t] * s.scale[0] + s.offset[0];
            const float v = uvs.uvs[2 * t + 1] * s.scale[1] + s.offset[1];
            if (u >= -slack && u <= 1.0f + slack && v >= -slack && v <= 1.0f + slack) continue;
            char where[64];
            std::snprintf(where, sizeof(where), "(%g, %g)", u, v);
            return faceName(uvs, f) + " corner " + std::to_string(k) + ": UV " + where +
                   " lies outside the image and no wrap mode is given (--wrap clamp, periodic, "
                   "mirror or black)";
        }
    }
    return {};
}

// log2 texel counts of a face: its UV extent in the image's pixels, times the scale.
void faceResolution(const PtexFacePatch& uvPatch, const Image& image, const Source& s,
                    const ImageBakeOptions& options, int pixelBytes, int& ul, int& vl) {
    PtexFacePatch pixels = uvPatch;
    // The offset is left out because it moves the patch without changing its size. Scaling by
    // width and height separately lets an oblong image give different counts along u and v.
    for (Vec3& p : pixels.p)
        p = Vec3(p.x * s.scale[0] * static_cast<float>(image.width),
                 p.y * s.scale[1] * static_cast<float>(image.height), 0.0f);
    patchResolution(pixels, options.densityScale, std::clamp(options.maxLog2, 0, 15), ul, vl);
    // A face's texels must stay within what the format stores of one face.
    while (static_cast<int64_t>(pixelBytes) << (ul + vl) >= (int64_t(1) << 31)) {
        if (uvPatch.triangle)
            vl = --ul;
        else if (ul >= vl)
            --ul;
        else
            --vl;
    }
}

// Looks up the texels of faces on worker threads; the faces are written in order by the
// calling thread, at most `window` of them held at once.
class FaceBaker {
public:
    FaceBaker(const Plan& plan, TextureSystem& ts) : plan_(plan), ts_(ts) {}

    // The caller sets `ul` and `vl` before run. One worker fills `data` without the lock, then
    // sets `ready` under it, which hands the texels to the writer.
    struct Face {
        int ul = 0, vl = 0;
        std::vector<uint8_t> data;
        bool ready = false;
    };

    // Must not be resized during run, since workers hold references to elements.
    std::vector<Face> faces;
    int pixelBytes = 0;

    // Runs `write(id, face)` for every face in order; false with the first lookup failure.
    template <class Write>
    bool run(int threads, Write write, std::string& error, std::string& errorPath) {
        const int n = static_cast<int>(faces.size());
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back([this, n] { work(n); });
        bool ok = true;
        for (int id = 0; id < n && ok; ++id) {
            std::unique_lock<std::mutex> lock(mutex_);
            // A failure also ends the wait, so the writer stops at once even if earlier faces are
            // still unwritten.
            faceDone_.wait(lock, [&] { return faces[id].ready || failed_; });
            if (failed_) break;
            // Writing happens outside the lock so that the workers go on baking meanwhile. The
            // face is ready by now and no worker touches it again.
            lock.unlock();
            ok = write(id, faces[id]);
            // Swapping with an empty vector gives the memory back, where clear() would keep the
            // capacity and the window would no longer bound memory.
            std::vector<uint8_t>().swap(faces[id].data);
            // Workers are woken a batch at a time, not for every face.
            if ((id + 1) % kBatch == 0) {
                lock.lock();
                written_ = id + 1;
                lock.unlock();
                roomMade_.notify_all();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so that a worker about to sleep cannot miss the wake-up that
            // follows. It also ends the workers early when a write has failed.
            stop_ = true;
        }
        roomMade_.notify_all();
        for (std::thread& w : workers) w.join();
        // After the joins no other thread is left, so the failure fields can be read without the
        // lock.
        if (failed_) {
            error = error_;
            errorPath = errorPath_;
            return false;
        }
        return ok;
    }

private:
    // Faces a worker takes at once, and how far ahead of the writer the workers may be.
    static constexpr int kBatch = 16;
    // A multiple of kBatch, so batches end exactly at the window's edge. With 32 faces written,
    // the last batch a worker may take is 4112 to 4127. It must stay larger than kBatch, because
    // `written_` can lag the writer by 15 faces.
    static constexpr int kWindow = 4096;

    // Handles and the per-thread record are fetched once for each worker, sparing every lookup a
    // search by name. `handles` has the order of the Plan's images.
    void work(int n) {
        TextureSystem::Perthread* thread = ts_.get_perthread_info();
        std::vector<TextureSystem::TextureHandle*> handles;
        for (const Image& im : plan_.images)
            handles.push_back(ts_.get_texture_handle(OIIO::ustring(im.path), thread));
        for (;;) {
            int first;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                roomMade_.wait(lock,
                               [&] { return stop_ || failed_ || next_ < written_ + kWindow; });
                if (stop_ || failed_ || next_ >= n) return;
                // Claimed under the lock, so no two workers share a batch. With 40 faces the
                // batches start at 0, 16 and 32, and the last holds 8.
                first = next_;
                next_ = std::min(n, next_ + kBatch);
            }
            for (int id = first; id < std::min(n, first + kBatch); ++id) {
                std::string problem;
                const bool ok = bakeFace(id, thread, handles, problem);
                std::lock_guard<std::mutex> lock(mutex_);
                if (ok) {
                    faces[id].ready = true;
                } else if (!failed_) {
                    // The first failure is kept and later ones are dropped. Other workers finish
                    // the batch they hold and notice the flag when they ask for the next.
                    failed_ = true;
                    error_ = problem;
                    errorPath_ =
                        plan_.images[plan_.sources[plan_.uvPatches[id].origFace].image].path;
                }
                // Only the writer waits for faces.
                faceDone_.notify_one();
                if (!ok) return;
            }
        }
    }

    bool bakeFace(int id, TextureSystem::Perthread* thread,
                  const std::vector<TextureSystem::TextureHandle*>& handles, std::string& problem) {
        Face& face = faces[id];
        const PtexFacePatch& patch = plan_.uvPatches[id];
        const Source& s = plan_.sources[patch.origFace];
        const Image& image = plan_.images[s.image];
        const ChannelMap& map = plan_.maps[s.image];
        const int nu = 1 << face.ul, nv = 1 << face.vl;
        face.data.resize(static_cast<size_t>(nu) * nv * pixelBytes);
        TextureOpt opt;
        opt.swrap = opt.twrap = oiioWrap(s.wrap);
        // Bilinear where a texel is smaller than a pixel: texels on pixel centres keep them.
        opt.interpmode = TextureOpt::InterpBilinear;
        std::vector<float> pixel(image.channels), texel(plan_.channels);
        const float stepU = 1.0f / static_cast<float>(nu), stepV = 1.0f / static_cast<float>(nv);
        for (int y = 0; y < nv; ++y)
            for (int x = 0; x < nu; ++x) {
                float u = 0.0f, v = 0.0f;
                texelCentre(patch.triangle, x, y, nu, nv, u, v);
                const Vec3 uv = patch.at(u, v);
                Vec3 du, dv;
                patch.derivatives(u, v, du, dv);
                // Image t runs down from the top row; v runs up.
                const float ss = uv.x * s.scale[0] + s.offset[0];
                const float tt = 1.0f - (uv.y * s.scale[1] + s.offset[1]);
                // The patch derivatives are per unit of u and v; times the step they become the
                // distance to the next texel, which sets the filter's width. A patch spanning 1024
                // pixels with 256 texels covers 4 pixels a texel. The t derivatives are negated
                // because t runs against v.
                if (!ts_.texture(handles[s.image], thread, opt, ss, tt, du.x * s.scale[0] * stepU,
                                 -du.y * s.scale[1] * stepU, dv.x * s.scale[0] * stepV,
                                 -dv.y * s.scale[1] * stepV, image.channels, pixel.data())) {
                    problem = "cannot read the image: " + ts_.geterror();
                    return false;
                }
                // A missing alpha becomes 1, so the division below leaves that image's colours
                // alone. Where alpha is 0 there is nothing to divide by and the colours stay as
                // looked up.
                for (int c = 0; c < plan_.channels; ++c)
                    texel[c] = map.from[c] < 0 ? 1.0f : pixel[map.from[c]];
                // The lookup's colours are premultiplied; Ptex stores them without.
                if (plan_.alpha >= 0 && texel[plan_.alpha] > 0.0f)
                    for (int c = 0; c < plan_.channels; ++c)
                        if (c != plan_.alpha) texel[c] /= texel[plan_.alpha];
                // Rows follow each other from y = 0: with nu = 8, texel (3, 2) is slot 19, at byte
                // 76 when a pixel has 4 bytes.
                Ptex::ConvertFromFloat(&face.data[(static_cast<size_t>(y) * nu + x) * pixelBytes],
                                       texel.data(), plan_.dataType, plan_.channels);
            }
        return true;
    }

    const Plan& plan_;
    TextureSystem& ts_;
    // Guards the counters, flags and error strings below and each face's `ready` while workers
    // run.
    std::mutex mutex_;
    // `faceDone_` wakes the writer, `roomMade_` the workers.
    std::condition_variable faceDone_, roomMade_;
    // `next_` is the first face not yet handed out; `written_` is the count of written faces last
    // announced to the workers.
    int next_ = 0, written_ = 0;
    bool stop_ = false, failed_ = false;
    std::string error_, errorPath_;
};

// The process's shared texture system, emptied before and after a conversion so that every
// conversion reads its images anew and leaves no tiles or open files behind. A private one
// would be given back through TextureSystem::destroy, whose delete of its own object
// AddressSanitizer reports as a type mismatch (OpenImageIO 2.4). Conversions in one process
// take turns, so that one does not empty the system under another.
std::mutex& textureSystemTurn() {
    static std::mutex turn;
    return turn;
}

struct TextureSystemOwner {
    // Must stay the first member: the turn is then taken before the system is fetched and emptied,
    // and given up only after the destructor has emptied it again.
    std::lock_guard<std::mutex> turn{textureSystemTurn()};
    TextureSystem* ts = TextureSystem::create(true);
    TextureSystemOwner() { ts->invalidate_all(true); }
    ~TextureSystemOwner() { ts->invalidate_all(true); }
};

}  // namespace

// Needs nothing but the corner counts, so it can run before the mesh itself is checked and before
// any patch is built.
std::string ptexFaceLimitProblem(const PolyMesh& mesh, Ptex::MeshType meshType) {
    int64_t total = 0;
    for (int f = 0; f < mesh.numFaces(); ++f) {
        const int64_t n = mesh.faceVertCounts[f];
        if (meshType == Ptex::mt_triangle && n != 3)
            return "face " + std::to_string(f) + " has " + std::to_string(n) +
                   " corners: the triangle type needs a mesh of triangles only";
        // In a quad file a four-sided face is one Ptex face and any other gives one for each
        // corner: a quad and a pentagon make 1 + 5 = 6. A negative count adds nothing, so it
        // cannot lower the total.
        total += (meshType == Ptex::mt_triangle || n == 4) ? 1 : std::max<int64_t>(n, 0);
        if (total > kMaxPtexFaces)
            return "face " + std::to_string(f) + " takes the Ptex faces past " +
                   std::to_string(kMaxPtexFaces) + ", the most a file holds";
    }
    return {};
}

bool bakeFromImages(const PolyMesh& mesh, const MeshUvs& uvs, const ImageBakeOptions& options,
                    const std::string& path, ImageBakeReport& report, std::string& error) {
    report = ImageBakeReport();
    error = ptexFaceLimitProblem(mesh, options.meshType);
    if (error.empty()) error = checkMesh(mesh);
    if (error.empty() && mesh.numFaces() == 0) error = "the mesh has no faces";
    if (!error.empty()) return false;
    if (uvs.numUvs() == 0) {
        error = "the mesh has no texture coordinates (UVs)";
        return false;
    }
    // Two floats make one coordinate, so a bad float 7 is reported as coordinate 3.
    for (size_t i = 0; i < uvs.uvs.size(); ++i)
        if (!std::isfinite(uvs.uvs[i])) {
            error = "texture coordinate " + std::to_string(i / 2) + " is not a finite number";
            return false;
        }
    if (const int f = uvs.firstFaceWithoutUvs(mesh); f >= 0) {
        error = faceName(uvs, f) + " has no texture coordinates (UVs) at every corner";
        return false;
    }
    // The negated comparison also refuses NaN, which compares false with everything.
    if (!(options.densityScale > 0.0f) || !std::isfinite(options.densityScale)) {
        error = "the density scale must be a positive number";
        return false;
    }
    Plan plan;
    // The order matters: the channels are chosen from the images gathered here, and the range
    // check needs each face's wrap, scale and offset.
    if (!chooseSources(mesh, uvs, options, plan, report, error)) return false;
    if (!chooseChannels(plan, error)) return false;
    error = uvRangeProblem(mesh, uvs, plan);
    if (!error.empty()) return false;
    report.dataType = plan.dataType;
    report.channels = plan.channels;
    report.alphaChannel = plan.alpha;

    // Patches come from the mesh in UV space but adjacency from the mesh itself, so a UV seam does
    // not separate neighbours. Both are indexed by the same Ptex face id when a face is written.
    plan.uvPatches = ptexFacePatches(uvPolyMesh(mesh, uvs), options.meshType);
    const PtexAdjacency adjacency = computeAdjacency(mesh, options.meshType);
    report.problems = adjacency.problems;
    report.ptexFaces = static_cast<int>(plan.uvPatches.size());

    // Holds the turn until this function returns, so another conversion in the process waits here.
    TextureSystemOwner owner;
    owner.ts->attribute("automip", 1);  // mip levels for images that have none
    owner.ts->attribute("max_memory_MB", 2048.0f);
    FaceBaker baker(plan, *owner.ts);
    baker.pixelBytes = Ptex::DataSize(plan.dataType) * plan.channels;
    baker.faces.resize(plan.uvPatches.size());
    for (int id = 0; id < report.ptexFaces; ++id) {
        const PtexFacePatch& patch = plan.uvPatches[id];
        const Source& s = plan.sources[patch.origFace];
        FaceBaker::Face& face = baker.faces[id];
        faceResolution(patch, plan.images[s.image], s, options, baker.pixelBytes, face.ul, face.vl);
        // Negated so that a NaN length is reported too. Such a face is still baked and written.
        if (!(patch.lengthU() > 0.0f) || !(patch.lengthV() > 0.0f))
            report.problems.add(kNoUvSize, std::to_string(id));
        report.texels += int64_t(1) << (face.ul + face.vl);
    }

    Ptex::String ptexError;
    // Opened after the checks and the plan, so an input refused there never touches the output
    // path.
    PtexPtr<PtexWriter> writer(PtexWriter::open(path.c_str(), options.meshType, plan.dataType,
                                                plan.channels, plan.alpha, report.ptexFaces,
                                                ptexError));
    if (!writer) {
        error = ptexError.empty() ? "cannot open the Ptex writer" : ptexError;
        report.errorPath = path;
        return false;
    }
    int failedFace = -1;
    // Called by run on the calling thread alone, so neither the writer nor `failedFace` needs a
    // lock. The links are copied because FaceInfo takes pointers to non-const arrays.
    auto write = [&](int id, const FaceBaker::Face& face) {
        const PtexFaceLinks& links = adjacency.faces[id];
        int adjFaces[4], adjEdges[4];
        std::copy(links.adjFaces, links.adjFaces + 4, adjFaces);
        std::copy(links.adjEdges, links.adjEdges + 4, adjEdges);
        Ptex::FaceInfo info(Ptex::Res(static_cast<int8_t>(face.ul), static_cast<int8_t>(face.vl)),
                            adjFaces, adjEdges, links.subface);
        if (writer->writeFace(id, info, face.data.data())) return true;
        failedFace = id;
        return false;
    };
    int threads = options.threads > 0 ? options.threads
                                      : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the number is unknown, which becomes one worker here.
    threads = std::clamp(threads, 1, 256);
    const bool baked = baker.run(threads, write, error, report.errorPath);
    if (baked && options.writeMesh) writeMeshMetadata(*writer, mesh);
    // Closed after a failure too, but a failed lookup keeps its own message and image path,
    // whatever close reports.
    const bool closed = writer->close(ptexError);
    if (!baked && failedFace < 0) return false;  // a lookup failed: error and errorPath are set
    if (failedFace >= 0 || !closed) {
        report.errorPath = path;
        // A failed face is named first and the writer's own text follows after a colon; when only
        // close failed, that text stands alone.
        error = failedFace >= 0 ? "cannot write Ptex face " + std::to_string(failedFace) : "";
        if (!closed && !ptexError.empty())
            error += (error.empty() ? "" : ": ") + std::string(ptexError.c_str());
        if (error.empty()) error = "the Ptex writer failed";
        return false;
    }
    return true;
}

}  // namespace vez::tools
