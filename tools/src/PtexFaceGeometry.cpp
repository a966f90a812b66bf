/*
 * Gives each Ptex face its shape in space: a patch of three or four corner points with position,
 * derivatives and side lengths. ptexFacePatches emits the patches in the order that firstPtexFaces
 * numbers them, so a patch's index is its Ptex face id. The lengths feed patchResolution, and
 * texelCentre gives the face coordinates to evaluate. at and derivatives must choose the same half
 * of a face, or slopes would not match positions.
 */
#include "tools/PtexFaceGeometry.h"

#include <algorithm>
#include <cmath>

namespace vez::tools {

Vec3 PtexFacePatch::at(float u, float v) const {
    if (triangle) return p[0] * (1.0f - u - v) + p[1] * u + p[2] * v;
    // Two planar halves, split the way the face mapping splits the face: a quad along its
    // render triangles' diagonal (corner 0 to corner 2), a sub-face along q1 to q3.
    if (subface) {
        // The halves meet without a gap: at (0.5, 0.5) both formulas give the midpoint of p[1] and
        // p[3].
        if (u + v <= 1.0f) return p[0] + (p[1] - p[0]) * u + (p[3] - p[0]) * v;
        return p[2] + (p[3] - p[2]) * (1.0f - u) + (p[1] - p[2]) * (1.0f - v);
    }
    if (v <= u) return p[1] + (p[2] - p[1]) * v + (p[0] - p[1]) * (1.0f - u);
    return p[3] + (p[0] - p[3]) * (1.0f - v) + (p[2] - p[3]) * u;
}

void PtexFacePatch::derivatives(float u, float v, Vec3& dPdu, Vec3& dPdv) const {
    if (triangle) {
        dPdu = p[1] - p[0];
        dPdv = p[2] - p[0];
    } else if (subface) {
        // Each half is flat, so its derivatives are constant; the tests repeat those in at, ties
        // included.
        const bool nearCorner = u + v <= 1.0f;
        dPdu = nearCorner ? p[1] - p[0] : p[2] - p[3];
        dPdv = nearCorner ? p[3] - p[0] : p[2] - p[1];
    } else {
        const bool lower = v <= u;
        dPdu = lower ? p[1] - p[0] : p[2] - p[3];
        dPdv = lower ? p[2] - p[1] : p[3] - p[0];
    }
}

float PtexFacePatch::lengthU() const {
    // A triangle has a single resolution for both directions, so its length is the mean of the
    // three sides.
    if (triangle) return (length(p[1] - p[0]) + length(p[2] - p[1]) + length(p[0] - p[2])) / 3;
    return 0.5f * (length(p[1] - p[0]) + length(p[2] - p[3]));
}

float PtexFacePatch::lengthV() const {
    if (triangle) return lengthU();
    return 0.5f * (length(p[3] - p[0]) + length(p[2] - p[1]));
}

std::vector<PtexFacePatch> ptexFacePatches(const PolyMesh& mesh, Ptex::MeshType meshType) {
    std::vector<PtexFacePatch> patches;
    const std::vector<int> starts = mesh.faceStarts();
    for (int f = 0; f < mesh.numFaces(); ++f) {
        const int n = mesh.faceVertCounts[f];
        if (meshType == Ptex::mt_triangle || n == 4) {
            PtexFacePatch patch;
            patch.triangle = meshType == Ptex::mt_triangle;
            for (int k = 0; k < std::min(n, patch.triangle ? 3 : 4); ++k)
                patch.p[k] = mesh.corner(starts, f, k);
            patch.origFace = f;
            patches.push_back(patch);
            continue;
        }
        Vec3 centre;
        for (int k = 0; k < n; ++k) centre = centre + mesh.corner(starts, f, k);
        centre = centre * (1.0f / static_cast<float>(n));
        for (int q = 0; q < n; ++q) {
            PtexFacePatch patch;
            Vec3 c = mesh.corner(starts, f, q);
            patch.p[0] = c;
            // The order is corner, middle of the next edge, centre, middle of the previous edge.
            // This puts edge 0 on polygon edge q and edge 3 on edge q - 1, as the adjacency links
            // assume.
            patch.p[1] = (c + mesh.corner(starts, f, (q + 1) % n)) * 0.5f;
            patch.p[2] = centre;
            patch.p[3] = (c + mesh.corner(starts, f, (q + n - 1) % n)) * 0.5f;
            patch.origFace = f;
            patch.corner = q;
            patch.subface = true;
            patches.push_back(patch);
        }
    }
    return patches;
}

void texelCentre(bool triangle, int x, int y, int nu, int nv, float& u, float& v) {
    if (!triangle) {
        u = (static_cast<float>(x) + 0.5f) / static_cast<float>(nu);
        v = (static_cast<float>(y) + 0.5f) / static_cast<float>(nv);
        return;
    }
    const float n = static_cast<float>(nu);
    const float third = 1.0f / 3.0f;
    // Texels past the diagonal are the upside-down triangles, with x and y exchanged. For nu = 4,
    // texel (0, 0) lies at (1/12, 1/12) and texel (3, 1) at (2/3, 1/6), so u + v stays below 1.
    if (x + y <= nu - 1) {
        u = (static_cast<float>(x) + third) / n;
        v = (static_cast<float>(y) + third) / n;
    } else {
        u = (n - static_cast<float>(y) - third) / n;
        v = (n - static_cast<float>(x) - third) / n;
    }
}

namespace {
int log2Texels(float texels, int maxLog2) {
    // Also catches zero and NaN, which have no usable logarithm.
    if (!(texels > 1.0f)) return 0;
    // Rounds the exponent, not the size: 100 texels have a logarithm of about 6.64 and become 128.
    int l = static_cast<int>(std::lround(std::log2(texels)));
    return std::clamp(l, 0, maxLog2);
}
}  // namespace

void patchResolution(const PtexFacePatch& patch, float density, int maxLog2, int& ulog2,
                     int& vlog2) {
    ulog2 = log2Texels(patch.lengthU() * density, maxLog2);
    vlog2 = patch.triangle ? ulog2 : log2Texels(patch.lengthV() * density, maxLog2);
}

}  // namespace vez::tools
