/*
 * Finds constant faces that sit among equal constant faces and flags them. For each edge of a
 * face, a walk steps from neighbour to neighbour through the adjacency data and compares pixels,
 * until it returns to the face, meets a border or finds a difference. One difference settles the
 * face as not flagged.
 */
#include "write/PtexWriterNeighborhood.h"

#include <cstring>

PTEX_NAMESPACE_BEGIN

namespace {

class NeighborhoodWalk {
public:
    NeighborhoodWalk(const std::vector<FaceInfo>& faces, const uint8_t* constdata, int pixelsize,
                     MeshType mt, bool clampBorders)
        : _faces(faces),
          _constdata(constdata),
          _pixelsize(pixelsize),
          _quad(mt == mt_quad),
          _n(mt == mt_quad ? 4 : 3),
          _clampBorders(clampBorders) {}

    bool isNeighborhoodConstant(int f) const {
        const FaceInfo& F = _faces[size_t(f)];
        bool ok = true;
        for (int e = 0; e < _n && ok; e++) {
            bool prevSub = F.isSubface();
            int prev = f;
            int g = F.adjfaces[e];
            int ge = F.adjedge(e);
            int steps = 0;
            // Limits a walk over adjacency data that never leads back to f. The count is tested
            // before the body, so at most nine faces are compared, and a walk that runs out counts
            // as passed.
            while (g != f && g >= 0 && (++steps) < 10) {
                if (!same(f, g)) {
                    ok = false;
                    break;
                }
                const FaceInfo& G = _faces[size_t(g)];
                // Entering a whole face from the subface its edge names is taken as a T-junction,
                // and the walk around this corner ends there.
                if (_quad && prevSub && !G.isSubface() && G.adjfaces[ge] == prev) break;
                prevSub = G.isSubface();
                prev = g;
                // Leaves by the edge after the one it came in through: in by edge 3 of a quad, out
                // by edge 0.
                int k = (ge + 1) % _n;
                g = G.adjfaces[k];
                ge = G.adjedge(k);
            }
            if (g >= 0) continue;
            // Reached a mesh border: only clamped borders keep the neighbourhood constant.
            if (!_clampBorders) ok = false;
            if (!ok) break;
            int k = (ge - 1 + _n) % _n;
            g = F.adjfaces[k];
            ge = F.adjedge(k);
            steps = 0;
            while (g != f && g >= 0 && (++steps) < 10) {
                if (!same(f, g)) {
                    ok = false;
                    break;
                }
                const FaceInfo& G = _faces[size_t(g)];
                k = (ge - 1 + _n) % _n;
                g = G.adjfaces[k];
                ge = G.adjedge(k);
                if (G.isSubface() && !prevSub) {
                    int k2 = (ge + 3) % 4;
                    g = G.adjfaces[k2];
                    ge = (G.adjedge(k2) + 3) % 4;
                }
                prevSub = G.isSubface();
            }
        }
        return ok;
    }

private:
    bool same(int f, int g) const {
        if (size_t(g) >= _faces.size()) return false;
        // Only a constant face is fully described by its one pixel. The comparison is of bits, so
        // float 0.0 and -0.0 differ.
        if (!_faces[size_t(g)].isConstant()) return false;
        return std::memcmp(pixel(f), pixel(g), size_t(_pixelsize)) == 0;
    }
    const uint8_t* pixel(int f) const { return _constdata + size_t(f) * size_t(_pixelsize); }

    const std::vector<FaceInfo>& _faces;
    const uint8_t* _constdata;
    int _pixelsize;
    bool _quad;
    int _n;
    bool _clampBorders;
};

}  // namespace

void markNeighborhoodConstant(std::vector<FaceInfo>& faces, const uint8_t* constdata, int pixelsize,
                              MeshType mt, BorderMode ubordermode, BorderMode vbordermode) {
    // Clamping in one direction is not enough: with another mode in the other, a face with a
    // border edge is not flagged.
    NeighborhoodWalk walk(faces, constdata, pixelsize, mt,
                          ubordermode == m_clamp && vbordermode == m_clamp);
    for (size_t f = 0; f < faces.size(); f++) {
        if (faces[f].isConstant() && walk.isNeighborhoodConstant(int(f))) {
            // The walks read the constant and subface flags but not this one, so the order of the
            // faces does not affect the result.
            faces[f].flags |= FaceInfo::flag_nbconstant;
        }
    }
}

PTEX_NAMESPACE_END
