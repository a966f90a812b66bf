/*
 * Checks the neighbour links stored in a Ptex file in two ways. checkAdjacency compares the file
 * with itself: the edge across a link should normally lead back to where it came from.
 * checkMeshMetadata rebuilds the adjacency from the mesh embedded in the file and compares it with
 * the stored links and sub-face flags. Both return a list of problems, empty when nothing was
 * found, in which -1 stands for a face or edge that does not apply.
 */
#include "tools/PtexCheck.h"

#include "tools/MeshMetadata.h"
#include "tools/PtexAdjacency.h"

namespace vez::tools {

// An edge is shown only together with its face: {3, 1, "x"} reads "face 3 edge 1: x", and without
// a face the text stands alone.
std::string CheckProblem::line() const {
    std::string place;
    if (face >= 0) place = "face " + std::to_string(face);
    if (face >= 0 && edge >= 0) place += " edge " + std::to_string(edge);
    return place.empty() ? text : place + ": " + text;
}

namespace {

std::string faceText(int id) {
    return id < 0 ? std::string("no face") : "face " + std::to_string(id);
}

// What is wrong with edge e of face f, or empty.
std::string edgeProblem(PtexTexture& t, int f, int e) {
    const Ptex::FaceInfo& fi = t.getFaceInfo(f);
    const int n = fi.adjface(e), ne = fi.adjedge(e);
    // Tested before the neighbour's own face info is fetched with this number.
    if (n < 0 || n >= t.numFaces())
        return "names face " + std::to_string(n) + ", which is not a face (the file has " +
               std::to_string(t.numFaces()) + ")";
    const bool triangles = t.meshType() == Ptex::mt_triangle;
    if (triangles && ne > 2) return "names edge 3 of face " + std::to_string(n) + ", a triangle";
    const Ptex::FaceInfo& nb = t.getFaceInfo(n);
    // Edges 1 and 2 of a sub-face lie inside the split polygon, so the face across them has to be
    // a sub-face too.
    if (fi.isSubface() && (e == 1 || e == 2) && !nb.isSubface())
        return "leads to face " + std::to_string(n) + ", which is no sub-face";
    const int back = nb.adjface(ne), backEdge = nb.adjedge(ne);
    if (back == f && backEdge == e) return {};
    // The first half of a split polygon edge: the face beside it names the second half.
    if (fi.isSubface() && !nb.isSubface() && e == 0 && back == fi.adjface(1) && backEdge == 3)
        return {};
    if (back == f)
        return "face " + std::to_string(n) + " edge " + std::to_string(ne) + " names edge " +
               std::to_string(backEdge) + " of it, not edge " + std::to_string(e);
    return "face " + std::to_string(n) + " edge " + std::to_string(ne) + " names " +
           faceText(back) + ", not face " + std::to_string(f);
}

}  // namespace

std::vector<CheckProblem> checkAdjacency(PtexTexture& t) {
    std::vector<CheckProblem> problems;
    const bool triangles = t.meshType() == Ptex::mt_triangle;
    const int nedges = triangles ? 3 : 4;
    for (int f = 0; f < t.numFaces(); ++f) {
        if (triangles && t.getFaceInfo(f).isSubface())
            problems.push_back({f, -1, "a sub-face in a triangle-type file"});
        for (int e = 0; e < nedges; ++e) {
            // Only -1 counts as open; any other negative face number goes on to edgeProblem and is
            // reported as out of range.
            if (t.getFaceInfo(f).adjface(e) == -1) continue;  // an open edge
            std::string problem = edgeProblem(t, f, e);
            if (!problem.empty()) problems.push_back({f, e, std::move(problem)});
        }
    }
    return problems;
}

namespace {

std::string neighbourText(int face, int edge) {
    return face < 0 ? std::string("no neighbour")
                    : "face " + std::to_string(face) + " edge " + std::to_string(edge);
}

}  // namespace

std::vector<CheckProblem> checkMeshMetadata(PtexTexture& t) {
    // A file without mesh metadata has nothing to compare and gives no problem, whereas metadata
    // that cannot be read is one.
    if (!describeMeshMetadata(t).present) return {};
    PolyMesh mesh;
    std::string error;
    if (!readMeshMetadata(t, mesh, error)) return {{-1, -1, "mesh metadata: " + error}};
    const PtexAdjacency adj = computeAdjacency(mesh, t.meshType());
    std::vector<CheckProblem> problems;
    const int nedges = t.meshType() == Ptex::mt_triangle ? 3 : 4;
    for (int f = 0; f < t.numFaces(); ++f) {
        const Ptex::FaceInfo& fi = t.getFaceInfo(f);
        const PtexFaceLinks& want = adj.faces[size_t(f)];
        if (want.subface != fi.isSubface())
            problems.push_back({f, -1,
                                want.subface ? "the mesh makes it a sub-face, the file does not"
                                             : "the file makes it a sub-face, the mesh does not"});
        for (int e = 0; e < nedges; ++e) {
            // The edge number means nothing without a neighbour, so it is set to 0 on both sides
            // to keep two open edges from differing.
            const int wantEdge = want.adjFaces[e] < 0 ? 0 : want.adjEdges[e];
            const int hasEdge = fi.adjface(e) < 0 ? 0 : fi.adjedge(e);
            if (want.adjFaces[e] == fi.adjface(e) && wantEdge == hasEdge) continue;
            problems.push_back({f, e,
                                "the mesh gives " + neighbourText(want.adjFaces[e], wantEdge) +
                                    ", the file " + neighbourText(fi.adjface(e), hasEdge)});
        }
    }
    return problems;
}

}  // namespace vez::tools
