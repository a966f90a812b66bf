/*
 * Turns a hit point into face coordinates by taking a corner and two edges as a frame, solving for
 * the point in it and rotating the answer to the Ptex corner the origin sits at. mapToFace drives
 * this: faceFrame picks the frame and writes the face id, solvePlanar yields (s, t) and
 * rotateToCorner yields (u, v). The footprint goes through the same frame, so its widths follow
 * the same axes.
 */
#include "sampling/FaceMapping.h"

#include <cmath>

#include <Ptexture.h>
#include <mesh/OrigPolyFace.h>

namespace vez::sampling {

using LUtils::Vector3;

namespace {

Vector3 operator-(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vector3 midpoint(const Vector3& a, const Vector3& b) {
    return Vector3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
}

// e1 x e2, each component in double from the single-precision edges.
Vector3 frameNormal(const Vector3& a, const Vector3& b) {
    return Vector3(static_cast<float>(double(a.y) * b.z - double(a.z) * b.y),
                   static_cast<float>(double(a.z) * b.x - double(a.x) * b.z),
                   static_cast<float>(double(a.x) * b.y - double(a.y) * b.x));
}

float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// The frame of one mapping: origin, edges and the Ptex face corner the origin lies at.
struct Frame {
    Vector3 origin;
    Vector3 e1, e2;
    int32_t corner = 0;
};

Frame triangleFrame(const mesh::OrigMesh& mesh, int32_t face) {
    Frame f;
    f.origin = mesh.getCornerPosition(face, 0);
    f.e1 = mesh.getCornerPosition(face, 1) - f.origin;
    f.e2 = mesh.getCornerPosition(face, 2) - f.origin;
    return f;
}

// A quad's frame sits at the corner opposite the one its render triangle leaves out.
Frame quadFrame(const mesh::OrigMesh& mesh, const mesh::OrigPolyFace& record,
                const int32_t* triangle, int32_t face) {
    int32_t leftOut = 3;  // every corner shared (a repeated vertex): take the last one
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t c = record.corners[j];
        if (c != triangle[0] && c != triangle[1] && c != triangle[2]) {
            leftOut = j;
            break;
        }
    }
    // The corner two steps on has both its neighbours in the render triangle: leftOut 3 gives k =
    // 1, with neighbours 2 and 0.
    int32_t k = (leftOut + 2) % 4;
    // The corner number and positions below all use the k that stands after this call, so it has
    // to come first.
    mesh.reverseCorner(face, k);
    Frame f;
    f.corner = k;
    f.origin = mesh.getCornerPosition(face, k);
    f.e1 = mesh.getCornerPosition(face, (k + 1) % 4) - f.origin;
    f.e2 = mesh.getCornerPosition(face, (k + 3) % 4) - f.origin;
    return f;
}

// Searches the sub-quads of an n-gon for the point; the last corner takes what none holds.
Frame subQuadFrame(const mesh::OrigMesh& mesh, const mesh::OrigPolyFace& record, int32_t face,
                   int32_t degree, const Vector3& p, int32_t& subFace) {
    const Vector3 q2 = record.center ? Vector3(record.center[0], record.center[1], record.center[2])
                                     : Vector3(0.0f, 0.0f, 0.0f);
    Vector3 q0, q1, q3;
    int32_t i = 0;
    // Sub-quad i runs from corner i over the midpoint of the edge ahead and the centre to the
    // midpoint of the edge behind. The last corner is taken untested, so the loop ends even for a
    // point outside the polygon; degree must be at least 1.
    for (;; ++i) {
        q0 = mesh.getCornerPosition(face, i);
        q1 = midpoint(q0, mesh.getCornerPosition(face, (i + 1) % degree));
        q3 = midpoint(q0, mesh.getCornerPosition(face, (i + degree - 1) % degree));
        if (i == degree - 1 || insideQuad(p, q0, q1, q2, q3)) break;
    }
    subFace = i;
    Frame f;
    // The sub-quad is cut along q1-q3, and the origin is q0 or q2 depending on the half that holds
    // the point. From q2, which is corner 2 at (1, 1), e1 leads to q3 because rotateToCorner turns
    // s = 1, t = 0 into (0, 1).
    if (insideTriangle(p, q0, q1, q3)) {
        f.corner = 0;
        f.origin = q0;
        f.e1 = q1 - q0;
        f.e2 = q3 - q0;
    } else {
        f.corner = 2;
        f.origin = q2;
        f.e1 = q3 - q2;
        f.e2 = q1 - q2;
    }
    return f;
}

// Frame coordinates (s, t) to Ptex face coordinates for a frame at `corner`.
void rotateToCorner(int32_t corner, float s, float t, float& u, float& v) {
    // Corners 0 to 3 lie at (0, 0), (1, 0), (1, 1) and (0, 1). At corner 1, s = 0.25 and t = 0.5
    // give u = 0.5 and v = 0.25.
    switch (corner) {
        case 1:
            u = 1.0f - t, v = s;
            break;
        case 2:
            u = 1.0f - s, v = 1.0f - t;
            break;
        case 3:
            u = t, v = 1.0f - s;
            break;
        default:
            u = s, v = t;
            break;
    }
}

// Makes the same turns as rotateToCorner without the added 1, because a step between two points
// has no origin; the two switches must change together.
void rotateFootprint(int32_t corner, float ds, float dt, float& du, float& dv) {
    switch (corner) {
        case 1:
            du = -dt, dv = ds;
            break;
        case 2:
            du = -ds, dv = -dt;
            break;
        case 3:
            du = dt, dv = -ds;
            break;
        default:
            du = ds, dv = dt;
            break;
    }
}

}  // namespace

PlanarCoords solvePlanar(const Vector3& e1, const Vector3& e2, const Vector3& d, bool* solved) {
    int32_t axis = -1;
    float det = 0.0f;
    float largest = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t j = (i + 1) % 3;
        const float pairDet = e1[i] * e2[j] - e1[j] * e2[i];
        const float magnitude = std::fabs(pairDet);
        if (magnitude > largest) {
            largest = magnitude;
            det = pairDet;
            axis = i;
        }
    }
    PlanarCoords r;
    const bool ok = axis >= 0 && std::isfinite(largest);
    if (solved) *solved = ok;
    if (!ok) return r;
    const int32_t i = axis, j = (axis + 1) % 3;
    // Cramer's rule: e1 = (2, 0, 0), e2 = (0, 4, 0) and d = (1, 1, 0) give det 8, s = 4/8 = 0.5
    // and t = 2/8 = 0.25. The coordinate of d outside the chosen plane is ignored.
    r.s = (d[i] * e2[j] - d[j] * e2[i]) / det;
    r.t = (e1[i] * d[j] - e1[j] * d[i]) / det;
    return r;
}

bool insideTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    bool solved = false;
    const PlanarCoords st = solvePlanar(b - a, c - a, p - a, &solved);
    return solved && st.s >= 0.0f && st.t >= 0.0f && st.s + st.t <= 1.0f;
}

bool insideQuad(const Vector3& p, const Vector3& q0, const Vector3& q1, const Vector3& q2,
                const Vector3& q3) {
    return insideTriangle(p, q0, q1, q2) || insideTriangle(p, q2, q3, q0);
}

Vector3 projectOntoPlane(const Vector3& d, const Vector3& n) {
    // This is minus the squared length of n, so n * factor cancels the part of d along n: n = (0,
    // 0, 2) and d = (1, 0, 3) give det -4, factor -1.5 and the result (1, 0, 0).
    const float det = static_cast<float>(double(n.x) * -double(n.x) + double(n.y) * -double(n.y) +
                                         double(n.z) * -double(n.z));
    if (det == 0.0f || !std::isfinite(det)) return d;
    const Vector3 c(n.x / det, n.y / det, n.z / det);
    const float factor = c.x * d.x + c.y * d.y + c.z * d.z;
    return Vector3(d.x + n.x * factor, d.y + n.y * factor, d.z + n.z * factor);
}

namespace {

// The frame of the hit: the render triangle itself, or for a polygon read as quads (`record`
// not null) its quad or the sub-quad of an n-gon that holds the point.
Frame faceFrame(const mesh::OrigMesh& mesh, const mesh::OrigPolyFace* record, const int32_t* faces,
                int32_t face, const Vector3& point, FaceSample& r) {
    if (!record) {
        r.faceId = face;
        return triangleFrame(mesh, face);
    }
    const int32_t degree = mesh.getFaceDegree(face);
    r.faceId = record->firstPtexFace;
    if (degree == 4) return quadFrame(mesh, *record, faces + 3 * static_cast<int64_t>(face), face);
    int32_t subFace = 0;
    const Frame frame = subQuadFrame(mesh, *record, face, degree, point, subFace);
    // Sub-quads are numbered by corner: firstPtexFace 10 and a hit in the sub-quad of corner 3
    // give face 13.
    r.faceId += subFace;
    return frame;
}

}  // namespace

FaceSample mapToFace(const mesh::OrigMesh& mesh, const int32_t* faces, int32_t meshType,
                     int32_t face, const Vector3& point, const Vector3& dPdx, const Vector3& dPdy,
                     bool footprint) {
    // Only a polygon mesh has records to read as quads.
    const mesh::OrigPolyFace* record = meshType == Ptex::mt_quad ? mesh.getPolyFace(face) : nullptr;
    FaceSample r;
    const Frame frame = faceFrame(mesh, record, faces, face, point, r);

    const PlanarCoords st = solvePlanar(frame.e1, frame.e2, point - frame.origin);
    // A degenerate frame solves to (0, 0), which the rotation turns into the frame's own corner,
    // such as (1, 1) for corner 2.
    rotateToCorner(frame.corner, st.s, st.t, r.u, r.v);
    r.u = finiteOrZero(r.u);
    r.v = finiteOrZero(r.v);
    if (!footprint) return r;

    const Vector3 n = frameNormal(frame.e1, frame.e2);
    // solvePlanar drops one coordinate, so a step that leaves the face plane would be skewed along
    // that axis if it were not first projected along the normal.
    const PlanarCoords d1 = solvePlanar(frame.e1, frame.e2, projectOntoPlane(dPdx, n));
    const PlanarCoords d2 = solvePlanar(frame.e1, frame.e2, projectOntoPlane(dPdy, n));
    rotateFootprint(frame.corner, d1.s, d1.t, r.uw1, r.vw1);
    rotateFootprint(frame.corner, d2.s, d2.t, r.uw2, r.vw2);
    r.uw1 = finiteOrZero(r.uw1);
    r.vw1 = finiteOrZero(r.vw1);
    r.uw2 = finiteOrZero(r.uw2);
    r.vw2 = finiteOrZero(r.vw2);
    return r;
}

}  // namespace vez::sampling
