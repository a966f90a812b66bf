/*
 * Finds which Ptex face and edge lies across each Ptex face edge of a polygon mesh.
 * computeAdjacency links the sub-faces inside split polygons, records the directed polygon edges
 * in a hash map, then looks up the reverse of each edge and lets connect translate the pair into
 * Ptex links. Edges without a clean partner stay open, and the faulty ones are gathered in
 * MeshProblems by kind, with a count and a few sample places. Corner counts and indices must agree
 * beforehand, because corners are read without bounds checks.
 */
#include "tools/PtexAdjacency.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace vez::tools {

namespace {

struct EdgeUse {
    int face;
    int edge;
};

// Puts a in the high half and b in the low half, so (1, 2) and (2, 1) differ. Going through
// uint32_t stops a negative b from spreading its sign bits over a.
uint64_t edgeKey(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Sets one Ptex face edge's neighbour.
void link(PtexAdjacency& adj, int ptexFace, int edge, int otherFace, int otherEdge) {
    adj.faces[ptexFace].adjFaces[edge] = otherFace;
    adj.faces[ptexFace].adjEdges[edge] = otherEdge;
}

// Connects polygon edge k of face f to edge m of face g (which runs the other way).
void connect(const PolyMesh& mesh, Ptex::MeshType meshType, PtexAdjacency& adj, int f, int k, int g,
             int m) {
    // Writes f's side alone; g's links are set when the caller reaches edge m of g and calls this
    // with the roles swapped.
    const int nf = mesh.faceVertCounts[f];
    const int ng = mesh.faceVertCounts[g];
    const int pf = adj.firstPtexFace[f];
    const int pg = adj.firstPtexFace[g];
    // With neither polygon split, polygon edge numbers are Ptex edge numbers and carry over
    // unchanged.
    if (meshType == Ptex::mt_triangle || (nf == 4 && ng == 4)) {
        link(adj, pf, k, pg, m);
        return;
    }
    if (nf == 4) {  // quad against a split edge: the half met first is sub-face m + 1
        link(adj, pf, k, pg + (m + 1) % ng, 3);
        return;
    }
    // Split edge k: sub-face k edge 0 holds the half at corner k, sub-face k + 1 edge 3 the
    // half at corner k + 1.
    const int first = pf + k;
    const int second = pf + (k + 1) % nf;
    // Both halves name the same whole edge of the quad, which itself can name just one of them
    // back.
    if (ng == 4) {
        link(adj, first, 0, pg, m);
        link(adj, second, 3, pg, m);
        return;
    }
    // Both split: g's edge m runs from our corner k + 1 to our corner k.
    link(adj, first, 0, pg + (m + 1) % ng, 3);
    // Example with two triangles, k = 0 and m = 2: our sub-face 0 edge 0 meets g's sub-face 0 edge
    // 3, and our sub-face 1 edge 3 meets g's sub-face 2 edge 0.
    link(adj, second, 3, pg + m, 0);
}

std::string edgeName(int f, int k) {
    return "face " + std::to_string(f) + " edge " + std::to_string(k);
}

const MeshProblems::Kind kDegenerate = {"degenerate edge (both ends one vertex), left open",
                                        "degenerate edges (both ends one vertex), left open"};
const MeshProblems::Kind kSameWay = {
    "edge running the same way as another face's (flipped or non-manifold), left open",
    "edges running the same way as another face's (flipped or non-manifold), left open"};
const MeshProblems::Kind kShared = {
    "edge shared by more than two faces (non-manifold), left open",
    "edges shared by more than two faces (non-manifold), left open"};
const MeshProblems::Kind kOwnFace = {"edge meeting its own face, left open",
                                     "edges meeting their own face, left open"};

}  // namespace

// Kinds are matched by address, not by text, and the pointer is kept for lines(), so a Kind must
// be one object that outlives the list, like the constants above.
void MeshProblems::add(const Kind& kind, std::string place) {
    auto it = std::find_if(kinds_.begin(), kinds_.end(),
                           [&kind](const Count& c) { return c.kind == &kind; });
    if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), Count{&kind, 0, {}});
    // Sample places stop at the limit while the count goes on, which is how lines() knows to end
    // with an ellipsis.
    if (it->places.size() < kPlacesKept) it->places.push_back(std::move(place));
    it->count++;
}

std::vector<std::string> MeshProblems::lines() const {
    std::vector<std::string> out;
    for (const Count& c : kinds_) {
        std::string line =
            std::to_string(c.count) + " " + (c.count == 1 ? c.kind->one : c.kind->many) + ":";
        for (size_t i = 0; i < c.places.size(); ++i) line += (i ? ", " : " ") + c.places[i];
        if (c.count > static_cast<int64_t>(c.places.size())) line += ", ...";
        out.push_back(line);
    }
    return out;
}

PtexAdjacency computeAdjacency(const PolyMesh& mesh, Ptex::MeshType meshType) {
    PtexAdjacency adj;
    int total = 0;
    adj.firstPtexFace = firstPtexFaces(mesh, meshType, total);
    adj.faces.resize(total);
    const std::vector<int> starts = mesh.faceStarts();

    // Sub-face links inside each polygon.
    if (meshType == Ptex::mt_quad) {
        for (int f = 0; f < mesh.numFaces(); ++f) {
            const int n = mesh.faceVertCounts[f];
            if (n == 4) continue;
            const int p = adj.firstPtexFace[f];
            for (int q = 0; q < n; ++q) {
                adj.faces[p + q].subface = true;
                // Edges 1 and 2 of a sub-face run to the polygon's centre and meet the next and
                // previous sub-face. For n = 3, sub-face 2 links to 0 and 1; adding n before
                // subtracting keeps the remainder from going negative.
                link(adj, p + q, 1, p + (q + 1) % n, 2);
                link(adj, p + q, 2, p + (q + n - 1) % n, 1);
            }
        }
    }

    // Directed edges; a consistently oriented manifold mesh uses each one once.
    std::unordered_map<uint64_t, EdgeUse> directed;
    std::unordered_map<uint64_t, int> undirectedUses;
    directed.reserve(mesh.faceVertIndices.size());
    for (int f = 0; f < mesh.numFaces(); ++f) {
        const int n = mesh.faceVertCounts[f];
        for (int k = 0; k < n; ++k) {
            int32_t a = mesh.faceVertIndices[starts[f] + k];
            int32_t b = mesh.faceVertIndices[starts[f] + (k + 1) % n];
            if (a == b) {
                adj.problems.add(kDegenerate,
                                 edgeName(f, k) + " (vertex " + std::to_string(a) + ")");
                continue;
            }
            // The smaller vertex goes first, so both directions of an edge are counted under one
            // key.
            ++undirectedUses[a < b ? edgeKey(a, b) : edgeKey(b, a)];
            // emplace keeps the first user of a direction; a later one is reported with the first
            // one's name and never linked.
            auto inserted = directed.emplace(edgeKey(a, b), EdgeUse{f, k});
            if (!inserted.second)
                adj.problems.add(
                    kSameWay,
                    edgeName(f, k) + " (as " +
                        edgeName(inserted.first->second.face, inserted.first->second.edge) + ")");
        }
    }

    std::unordered_set<uint64_t> reported;
    for (int f = 0; f < mesh.numFaces(); ++f) {
        const int n = mesh.faceVertCounts[f];
        for (int k = 0; k < n; ++k) {
            int32_t a = mesh.faceVertIndices[starts[f] + k];
            int32_t b = mesh.faceVertIndices[starts[f] + (k + 1) % n];
            if (a == b) continue;
            auto own = directed.find(edgeKey(a, b));
            // The lookup cannot fail, since the loop above entered this direction. A different
            // owner means this edge was the repeated one.
            if (own->second.face != f || own->second.edge != k) continue;  // reported above
            const uint64_t undirected = a < b ? edgeKey(a, b) : edgeKey(b, a);
            if (undirectedUses[undirected] > 2) {
                // The other users of the edge come here too, so the set limits it to one report.
                if (reported.insert(undirected).second)
                    adj.problems.add(kShared, edgeName(f, k) + " (" +
                                                  std::to_string(undirectedUses[undirected]) +
                                                  " faces)");
                continue;
            }
            auto other = directed.find(edgeKey(b, a));
            if (other == directed.end()) continue;  // mesh boundary
            // The face runs along this edge in both directions, so a link would join it to itself.
            if (other->second.face == f) {
                adj.problems.add(kOwnFace, edgeName(f, k));
                continue;
            }
            connect(mesh, meshType, adj, f, k, other->second.face, other->second.edge);
        }
    }
    return adj;
}

}  // namespace vez::tools
