/*
 * Bakes a procedural pattern into a new Ptex file whose faces are sized from the mesh. bakePtex
 * rejects unsuitable meshes and options before it opens the writer, then builds the adjacency and
 * the face patches, which share one face numbering. For each Ptex face it chooses a resolution,
 * evaluates the pattern at the texel centres, converts the values to the file's data type and
 * writes them with the neighbour links. On failure the text is in error, and report.writeFailed
 * tells writer failures from rejected input.
 */
#include "tools/PtexBaker.h"

#include <algorithm>
#include <cmath>

#include "tools/MeshMetadata.h"
#include "tools/PtexAdjacency.h"
#include "tools/PtexFaceGeometry.h"

namespace vez::tools {

namespace {

const MeshProblems::Kind kZeroSize = {"Ptex face of zero size, written at 1x1",
                                      "Ptex faces of zero size, written at 1x1"};

float worldScaleFor(const PolyMesh& mesh) {
    Vec3 lo, hi;
    meshBounds(mesh, lo, hi);
    float diag = length(hi - lo);
    // Scales the bounding box diagonal to 6 units whatever the mesh's size: a diagonal of 3 gives
    // 2. A mesh without extent gets 1, avoiding a division by zero.
    return diag > 0.0f ? 6.0f / diag : 1.0f;
}

void fillChannels(const Vec3& rgb, int channels, int alpha, float* out) {
    const float lum = 0.3f * rgb.x + 0.59f * rgb.y + 0.11f * rgb.z;
    int colour = 0;
    // With fewer than three channels besides alpha there is no room for a colour, so they get the
    // luminance.
    const bool grey = channels - (alpha >= 0 ? 1 : 0) < 3;
    for (int c = 0; c < channels; ++c) {
        if (c == alpha) {
            out[c] = 1.0f;
            continue;
        }
        out[c] = grey ? lum : rgb[colour % 3];
        // Counts colour channels apart from c, so alpha does not use up a component: four channels
        // with alpha first give 1, r, g, b, and five without alpha give r, g, b, r, g.
        ++colour;
    }
}

}  // namespace

bool bakePtex(const PolyMesh& mesh, const BakeOptions& options, const std::string& path,
              BakeReport& report, std::string& error) {
    // Cleared first, so an early return leaves no figures from a former bake.
    report = BakeReport();
    std::string problem = checkMesh(mesh);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    if (mesh.numFaces() == 0) {
        error = "the mesh has no faces";
        return false;
    }
    if (options.meshType == Ptex::mt_triangle && !mesh.allTriangles()) {
        error = "the triangle type needs a mesh of triangles only";
        return false;
    }
    if (options.channels < 1 || options.channels > 64) {
        error = "the channel count must be 1 to 64";
        return false;
    }
    if (options.alphaChannel < -1 || options.alphaChannel >= options.channels) {
        error = "the alpha channel must be -1 or a channel index";
        return false;
    }
    // Written as a negated comparison so that NaN is refused as well; isfinite then catches
    // infinity.
    if (!(options.density > 0.0f) || !std::isfinite(options.density)) {
        error = "the texel density must be a positive number";
        return false;
    }

    PtexAdjacency adjacency = computeAdjacency(mesh, options.meshType);
    // Patches come in the same order as the adjacency's faces, so one id indexes both below.
    std::vector<PtexFacePatch> patches = ptexFacePatches(mesh, options.meshType);
    report.problems = adjacency.problems;
    report.ptexFaces = static_cast<int>(patches.size());

    Ptex::String ptexError;
    PtexPtr<PtexWriter> writer(PtexWriter::open(path.c_str(), options.meshType, options.dataType,
                                                options.channels, options.alphaChannel,
                                                report.ptexFaces, ptexError));
    if (!writer) {
        error = ptexError.empty() ? "cannot open the Ptex writer" : ptexError;
        report.writeFailed = true;
        return false;
    }

    // Caps a side at 4096 texels, and turns a negative limit into single-texel faces.
    const int maxLog2 = std::clamp(options.maxLog2, 0, 12);
    const float worldScale = worldScaleFor(mesh);
    const bool triangle = options.meshType == Ptex::mt_triangle;
    const int pixelBytes = Ptex::DataSize(options.dataType) * options.channels;
    std::vector<float> texel(options.channels);
    std::vector<uint8_t> data;
    // A failed face ends the loop without returning, so that the writer is still closed and can
    // give its own reason.
    int failedFace = -1;
    for (int id = 0; id < report.ptexFaces && failedFace < 0; ++id) {
        const PtexFacePatch& patch = patches[id];
        int ul = 0, vl = 0;
        patchResolution(patch, options.density, maxLog2, ul, vl);
        if (!(patch.lengthU() > 0.0f) || !(patch.lengthV() > 0.0f))
            report.problems.add(kZeroSize, std::to_string(id));
        const int nu = 1 << ul, nv = 1 << vl;
        // Widened before multiplying: a 4096 by 4096 face with many channels needs more bytes than
        // an int can count.
        data.resize(static_cast<size_t>(nu) * nv * pixelBytes);
        PatternPoint pt;
        pt.ptexFace = id;
        pt.origFace = patch.origFace;
        pt.worldScale = worldScale;
        for (int y = 0; y < nv; ++y)
            for (int x = 0; x < nu; ++x) {
                texelCentre(triangle, x, y, nu, nv, pt.u, pt.v);
                pt.position = patch.at(pt.u, pt.v);
                fillChannels(evalPattern(options.pattern, pt), options.channels,
                             options.alphaChannel, texel.data());
                Ptex::ConvertFromFloat(&data[(static_cast<size_t>(y) * nu + x) * pixelBytes],
                                       texel.data(), options.dataType, options.channels);
            }
        const PtexFaceLinks& links = adjacency.faces[id];
        // FaceInfo takes its arrays as non-const pointers, so the const links are copied first.
        int adjFaces[4], adjEdges[4];
        std::copy(links.adjFaces, links.adjFaces + 4, adjFaces);
        std::copy(links.adjEdges, links.adjEdges + 4, adjEdges);
        Ptex::FaceInfo info(Ptex::Res(static_cast<int8_t>(ul), static_cast<int8_t>(vl)), adjFaces,
                            adjEdges, links.subface);
        if (!writer->writeFace(id, info, data.data())) failedFace = id;
        report.texels += static_cast<int64_t>(nu) * nv;
    }
    // The metadata has to go in before close, which finishes the file.
    if (failedFace < 0 && options.writeMesh) writeMeshMetadata(*writer, mesh);
    // Closed here, not by release(), which would print a failure instead of returning it.
    const bool closed = writer->close(ptexError);
    // The face failure is named first, with the writer's text added if closing failed too.
    if (failedFace >= 0) {
        error = "cannot write Ptex face " + std::to_string(failedFace);
        if (!closed && !ptexError.empty()) error += ": " + ptexError;
    } else if (!closed) {
        error = ptexError.empty() ? "the Ptex writer failed" : ptexError;
    }
    report.writeFailed = failedFace >= 0 || !closed;
    return !report.writeFailed;
}

}  // namespace vez::tools
