/*
 * Renders a Ptex texture into a flat image through the mesh's UVs and writes it with OpenImageIO.
 * unwrapPtex builds the face patches with UVs as positions, cuts them into triangles and
 * rasterises these into an owner map that holds a triangle index per pixel. Worker threads then
 * filter the texture at the owned pixels, after which the gutter and the fill colour go into the
 * rest. Rasterising has to finish before the workers start, since they read the triangles and the
 * owner map without locks.
 */
#include "tools/PtexToImage.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

#include "tools/PtexFaceGeometry.h"

namespace vez::tools {

namespace {

// Pixel positions in fixed point, so that two triangles sharing an edge decide the pixels on it
// the same way.
constexpr double kSubpixels = 256.0;

// One half of a Ptex face in the image: corners in pixels (y down) and in face coordinates.
struct UvTriangle {
    double x[3], y[3];
    float u[3], v[3];
    int ptexFace = 0, origFace = 0;
    // (u, v) at a pixel position: u = cu[0] + cu[1] X + cu[2] Y, v likewise.
    double cu[3], cv[3];

    // Inverts the mapping from face coordinates to pixels and returns false for a triangle with no
    // usable area. The coefficients of X and Y are also the change of u and v per pixel, which the
    // filter needs later.
    bool solve() {
        const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        // The negated comparison rejects a NaN determinant along with a tiny one.
        if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
        // Barycentric weights of corners 1 and 2 as linear functions of (X, Y).
        const double b1x = (y[2] - y[0]) / det, b1y = -(x[2] - x[0]) / det;
        const double b2x = -(y[1] - y[0]) / det, b2y = (x[1] - x[0]) / det;
        const double du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
        // Example: corners at pixels (0, 0), (4, 0), (0, 4) with face coordinates (0, 0), (1, 0),
        // (0, 1) have a determinant of 16, and u grows by 0.25 per pixel in X and by 0 in Y.
        cu[1] = du1 * b1x + du2 * b2x;
        cu[2] = du1 * b1y + du2 * b2y;
        cu[0] = u[0] - cu[1] * x[0] - cu[2] * y[0];
        cv[1] = dv1 * b1x + dv2 * b2x;
        cv[2] = dv1 * b1y + dv2 * b2y;
        cv[0] = v[0] - cv[1] * x[0] - cv[2] * y[0];
        return true;
    }
};

// The halves of a face as the face model splits it, corner (u, v) given by `uv`.
void addHalves(const PtexFacePatch& patch, int ptexFace, int width, int height,
               std::vector<UvTriangle>& out) {
    struct Half {
        int k[3];
        float uv[3][2];
    };
    // The tables cut along the same diagonals as PtexFacePatch::at, corners 0 to 2 for a quad and
    // 1 to 3 for a sub-face. A different cut would shift the texture inside faces that are not
    // parallelograms.
    static const Half kTriangle[] = {{{0, 1, 2}, {{0, 0}, {1, 0}, {0, 1}}}};
    static const Half kQuad[] = {{{0, 1, 2}, {{0, 0}, {1, 0}, {1, 1}}},
                                 {{0, 2, 3}, {{0, 0}, {1, 1}, {0, 1}}}};
    static const Half kSubface[] = {{{0, 1, 3}, {{0, 0}, {1, 0}, {0, 1}}},
                                    {{1, 2, 3}, {{1, 0}, {1, 1}, {0, 1}}}};
    const Half* halves = patch.triangle ? kTriangle : patch.subface ? kSubface : kQuad;
    const int n = patch.triangle ? 1 : 2;
    for (int h = 0; h < n; ++h) {
        UvTriangle t;
        for (int c = 0; c < 3; ++c) {
            const Vec3& p = patch.p[halves[h].k[c]];
            t.x[c] = double(p.x) * width;
            // UVs grow upwards and image rows downwards, so a UV height of 1 lands on the top
            // edge.
            t.y[c] = (1.0 - double(p.y)) * height;
            t.u[c] = halves[h].uv[c][0];
            t.v[c] = halves[h].uv[c][1];
        }
        t.ptexFace = ptexFace;
        t.origFace = patch.origFace;
        // Triangles that collapse in UV space are left out, so a position in the list says nothing
        // about the face; ptexFace carries that.
        if (t.solve()) out.push_back(t);
    }
}

// Rounds to 1/256 of a pixel, so 1.5 becomes 384. The clamp keeps far-off coordinates within what
// llround can return.
int64_t fixedPoint(double pixels) {
    return static_cast<int64_t>(std::llround(std::clamp(pixels, -1e9, 1e9) * kSubpixels));
}

// Draws triangle `index` into `owner`: pixel centres inside, or on an edge that the fill rule
// gives this triangle (a shared edge goes to exactly one of its two triangles).
void rasterise(const std::vector<UvTriangle>& tris, int index, int width, int height,
               std::vector<int32_t>& owner, std::set<std::pair<int, int>>& overlaps) {
    const UvTriangle& t = tris[index];
    int64_t X[3], Y[3];
    for (int c = 0; c < 3; ++c) {
        X[c] = fixedPoint(t.x[c]);
        Y[c] = fixedPoint(t.y[c]);
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    // Rounding can flatten a thin triangle that solve() accepted.
    if (area == 0) return;
    if (area < 0) {  // a mirrored triangle: the same pixels, walked the other way round
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    const double lo[2] = {std::min({t.x[0], t.x[1], t.x[2]}), std::min({t.y[0], t.y[1], t.y[2]})};
    const double hi[2] = {std::max({t.x[0], t.x[1], t.x[2]}), std::max({t.y[0], t.y[1], t.y[2]})};
    // The box is cut to the image, so a triangle wholly outside gives an empty loop.
    const int x0 = std::max(0, static_cast<int>(std::floor(lo[0])));
    const int y0 = std::max(0, static_cast<int>(std::floor(lo[1])));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(hi[0])));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(hi[1])));
    const int64_t half = static_cast<int64_t>(kSubpixels / 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Samples at the pixel's centre: pixel 3 lies at 3 * 256 + 128 = 896.
            const int64_t px = int64_t(x) * int64_t(kSubpixels) + half;
            const int64_t py = int64_t(y) * int64_t(kSubpixels) + half;
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const int a = e, b = (e + 1) % 3;
                const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
                // Positive on the inner side of the edge now that the area is positive. Two
                // neighbours run along a shared edge in opposite directions, so on a tie the
                // direction test passes for just one of them and the pixel is neither lost nor
                // drawn twice.
                const int64_t side = dx * (py - Y[a]) - dy * (px - X[a]);
                // On the edge: only edges running one way take the pixel.
                inside = side > 0 || (side == 0 && (dy < 0 || (dy == 0 && dx > 0)));
            }
            if (!inside) continue;
            int32_t& o = owner[size_t(y) * width + x];
            // Compares polygons, not triangles, so the pieces of one polygon do not count as
            // overlapping. The set keeps a pair once however many pixels it shares.
            if (o >= 0 && tris[o].origFace != t.origFace)
                overlaps.emplace(tris[o].origFace, t.origFace);
            o = index;
        }
}

// Fills `gutter` rings of pixels around the covered ones with the mean of their covered
// neighbours.
void dilate(UnwrapImage& image, std::vector<uint8_t>& filled, int gutter) {
    const int w = image.width, h = image.height, nc = image.channels;
    std::vector<float> sum(nc);
    for (int pass = 0; pass < gutter; ++pass) {
        // New pixels are marked in a copy, so they do not feed their neighbours until the next
        // pass and each pass adds one ring.
        std::vector<uint8_t> next = filled;
        bool grew = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (filled[size_t(y) * w + x]) continue;
                std::fill(sum.begin(), sum.end(), 0.0f);
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        if (!filled[size_t(ny) * w + nx]) continue;
                        const float* p = &image.pixels[(size_t(ny) * w + nx) * nc];
                        for (int c = 0; c < nc; ++c) sum[c] += p[c];
                        ++n;
                    }
                if (n == 0) continue;
                float* out = &image.pixels[(size_t(y) * w + x) * nc];
                // Three covered neighbours holding 0.2, 0.4 and 0.6 give 0.4.
                for (int c = 0; c < nc; ++c) out[c] = sum[c] / float(n);
                next[size_t(y) * w + x] = 1;
                grew = true;
            }
        filled.swap(next);
        // Nothing was added, because the image is full or had no covered pixel to start from, so
        // further passes would change nothing.
        if (!grew) break;
    }
}

OIIO::TypeDesc oiioType(Ptex::DataType dt) {
    switch (dt) {
        case Ptex::dt_uint8:
            return OIIO::TypeDesc::UINT8;
        case Ptex::dt_uint16:
            return OIIO::TypeDesc::UINT16;
        case Ptex::dt_half:
            return OIIO::TypeDesc::HALF;
        default:
            return OIIO::TypeDesc::FLOAT;
    }
}

}  // namespace

bool unwrapPtex(const PolyMesh& mesh, const MeshUvs& uvs, PtexTexture& texture,
                const UnwrapOptions& options, UnwrapImage& image, UnwrapReport& report,
                std::string& error) {
    report = UnwrapReport();
    const int w = options.width, h = options.height;
    const int nch = texture.numChannels();
    // An alpha channel is added to show coverage, which makes sense only if the texture has none
    // and no fill colour will cover the gaps.
    const bool addAlpha = texture.alphaChannel() < 0 && options.fill.empty() && options.addAlpha;
    image = UnwrapImage();
    image.width = w;
    image.height = h;
    image.channels = nch + (addAlpha ? 1 : 0);
    // An added alpha comes after the texture's channels, so its index is their count.
    image.alpha = addAlpha ? nch : texture.alphaChannel();
    image.dataType = texture.dataType();
    image.pixels.assign(size_t(w) * h * image.channels, 0.0f);

    // The faces' halves in face order: a later face wins the pixels it shares.
    const std::vector<PtexFacePatch> patches =
        ptexFacePatches(uvPolyMesh(mesh, uvs), texture.meshType());
    std::vector<UvTriangle> tris;
    for (size_t id = 0; id < patches.size(); ++id) {
        const int f = patches[id].origFace;
        // Unwanted materials are skipped after the patches are numbered, so id is still the face
        // number in the Ptex file. A face without a material entry is skipped too.
        if (options.material >= 0 && (f >= static_cast<int>(uvs.faceMaterials.size()) ||
                                      uvs.faceMaterials[f] != options.material))
            continue;
        addHalves(patches[id], static_cast<int>(id), w, h, tris);
    }
    std::vector<int32_t> owner(size_t(w) * h, -1);
    std::set<std::pair<int, int>> overlaps;
    // Runs on one thread in list order, because the order decides which face wins a shared pixel.
    for (int i = 0; i < static_cast<int>(tris.size()); ++i)
        rasterise(tris, i, w, h, owner, overlaps);
    report.overlapPairs = static_cast<int64_t>(overlaps.size());
    // Keeps the first five pairs as examples, while overlapPairs has the full number.
    for (const auto& pair : overlaps) {
        if (report.overlaps.size() >= 5) break;
        report.overlaps.push_back(pair);
    }

    Ptex::PtexFilter::Options filterOptions(options.filter);
    std::atomic<int> nextRow{0};
    std::atomic<bool> failed{false};
    // Run by each thread with a filter and a result buffer of its own.
    auto work = [&] {
        PtexPtr<PtexFilter> filter(PtexFilter::getFilter(&texture, filterOptions));
        if (!filter) {
            failed = true;
            return;
        }
        std::vector<float> result(nch);
        // The atomic counter hands each row to one worker, so no two write the same pixel. A value
        // of h or more means that the rows are used up.
        for (int y; (y = nextRow++) < h;)
            for (int x = 0; x < w; ++x) {
                const int32_t o = owner[size_t(y) * w + x];
                if (o < 0) continue;
                const UvTriangle& t = tris[o];
                const double X = x + 0.5, Y = y + 0.5;
                // Clamped because a centre on the triangle's border can come out slightly outside
                // 0 to 1 after rounding.
                const float u = std::clamp(float(t.cu[0] + t.cu[1] * X + t.cu[2] * Y), 0.0f, 1.0f);
                const float v = std::clamp(float(t.cv[0] + t.cv[1] * X + t.cv[2] * Y), 0.0f, 1.0f);
                // The last four values are the filter footprint: the change of (u, v) for one
                // pixel in X, then for one pixel in Y.
                filter->eval(result.data(), 0, nch, t.ptexFace, u, v, float(t.cu[1]),
                             float(t.cv[1]), float(t.cu[2]), float(t.cv[2]));
                float* out = &image.pixels[(size_t(y) * w + x) * image.channels];
                std::copy(result.begin(), result.end(), out);
                if (addAlpha) out[nch] = 1.0f;
            }
    };
    int threads = options.threads > 0 ? options.threads
                                      : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the number is unknown; the lower bound turns that
    // into one thread.
    threads = std::clamp(threads, 1, 256);
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread does a share of the rows itself.
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& t : workers) t.join();
    // Read after the joins. One worker without a filter fails the whole call, even if the others
    // finished the rows.
    if (failed) {
        error = "cannot make the Ptex filter";
        return false;
    }

    std::vector<uint8_t> filled(owner.size());
    for (size_t i = 0; i < owner.size(); ++i) filled[i] = owner[i] >= 0;
    // Counted before dilate, so gutter pixels are not reported as covered.
    report.covered = std::count(filled.begin(), filled.end(), uint8_t(1));
    dilate(image, filled, std::max(0, options.gutter));
    if (!options.fill.empty())
        for (size_t i = 0; i < filled.size(); ++i) {
            // filled includes the gutter by now, so the fill colour does not overwrite it.
            if (filled[i]) continue;
            float* out = &image.pixels[i * image.channels];
            // The last fill value repeats for the remaining channels, so a single 0.5 fills them
            // all. Three values with alpha at index 3 leave the alpha at 1.
            for (int c = 0; c < image.channels; ++c)
                out[c] = options.fill[std::min<size_t>(c, options.fill.size() - 1)];
            // An alpha the fill does not give is opaque.
            if (image.alpha >= 0 && static_cast<int>(options.fill.size()) <= image.alpha)
                out[image.alpha] = 1.0f;
        }
    return true;
}

// Creates the image writer from the name without opening a file, so a format can be refused before
// anything is written. alpha reports whether the format can store such a channel.
std::string imageFormatProblem(const std::string& path, bool& alpha) {
    alpha = false;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        const std::string ext = std::filesystem::path(path).extension().string();
        OIIO::geterror();  // taken, so that it does not stay for the next call
        return ext.empty() ? "the name has no extension to give the image format"
                           : "cannot write a " + ext + " file (no image format of that name)";
    }
    alpha = out->supports("alpha");
    return {};
}

// The format comes from formatName, not from path, so the file may be written under a name with a
// different ending.
bool writeUnwrapImage(const std::string& path, const std::string& formatName,
                      const UnwrapImage& image, std::string& error) {
    auto out = OIIO::ImageOutput::create(formatName);
    if (!out) {
        error = "cannot write this image format: " + OIIO::geterror();
        return false;
    }
    OIIO::ImageSpec imageSpec(image.width, image.height, image.channels, oiioType(image.dataType));
    imageSpec.alpha_channel = image.alpha;
    if (!out->open(path, imageSpec)) {
        error = "cannot write the image: " + out->geterror();
        return false;
    }
    // The pixels are passed as floats, and OpenImageIO converts them to the data type set in the
    // image spec.
    const bool written = out->write_image(OIIO::TypeDesc::FLOAT, image.pixels.data());
    // Closed even after a failed write. The result counts because a format may put off writing
    // data until it closes.
    const bool closed = out->close();
    if (!written || !closed) {
        error = "cannot write the image: " + out->geterror();
        return false;
    }
    return true;
}

}  // namespace vez::tools
