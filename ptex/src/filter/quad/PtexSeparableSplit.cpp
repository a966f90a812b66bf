// Distributing a kernel over a face and its neighbours: edges, corners of any valence, subfaces
// and mesh boundaries.

#include "filter/quad/PtexSeparableEval.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Deeper nesting only happens on meshes whose adjacency is inconsistent.
constexpr int kMaxDepth = 32;

void splitApplyOn(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi);

// g is a face (in range) and gi its info; gSub says how the kernel was prepared for it.
void applyOnFace(PtexSeparableEval& st, PtexSeparableKernel& k, int g, const FaceInfo& gi,
                 bool gSub) {
    if (gSub)
        splitApplyOn(st, k, g, gi);
    else
        applyKernel(st, k, g, gi);
}

void applyAcrossEdge(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi,
                     int e) {
    if (k.empty()) return;
    int g = st.adjface(fi, e);
    if (g < 0) return;
    int ge = fi.adjedge(e);
    int rot = e - ge + 2;
    const FaceInfo* gi = &st.faceInfo(g);
    bool fSub = fi.isSubface();
    bool gSub = gi->isSubface();
    if (fSub != gSub) {
        if (gSub) {
            if (!k.toSubface(e)) {
                // The secondary subface, reached through the primary one.
                int ne = (ge + 3) & 3;
                int g2 = st.adjface(*gi, ne);
                if (g2 < 0) return;
                ge = gi->adjedge(ne);
                g = g2;
                gi = &st.faceInfo(g);
                rot += ne - ge + 2;
            }
        } else {
            bool primary = gi->adjface(ge) == f;
            k.toMainface(e - (primary ? 1 : 0));
        }
    }
    k.turn(rot);
    applyOnFace(st, k, g, *gi, gSub);
}

void applyCornerFace(PtexSeparableEval& st, PtexSeparableKernel& k, int f, int c, int g, int ge) {
    bool fSub = st.isSubface(f);
    bool gSub = st.isSubface(g);
    if (fSub != gSub) {
        if (gSub)
            k.toSubface(c + 3);
        else
            k.toMainface(c + 3);
    }
    k.turn(c - ge + 2);
    applyOnFace(st, k, g, st.faceInfo(g), gSub);
}

// c is the corner id, also the edge of f that starts at the corner.
void applyCorner(PtexSeparableEval& st, PtexSeparableKernel& k, int f, int c) {
    if (k.empty()) return;
    constexpr int kMaxSteps = 10;
    int faces[kMaxSteps], edges[kMaxSteps];
    int g = f, ge = c;
    const FaceInfo* gi = &st.faceInfo(f);
    bool prevSub = gi->isSubface();
    int count = 0;
    // Walk clockwise around the corner vertex.
    for (int i = 0; i < kMaxSteps; i++) {
        int prev = g;
        int ng = st.adjface(*gi, ge);
        int nge = (gi->adjedge(ge) + 1) & 3;
        g = ng;
        ge = nge;
        if (g < 0 || (g == f && ge == c)) {
            count = i - 2;
            break;
        }
        faces[i] = g;
        edges[i] = ge;
        gi = &st.faceInfo(g);
        bool gSub = gi->isSubface();
        if (prevSub && !gSub && st.adjface(*gi, (ge + 3) & 3) == prev) {
            // A T-junction: the corner lies inside the main face g.
            int p = (i == 1) ? 1 : 0;
            k.toMainface(c + 2 * p);
            k.turn(c - ge + 3 - p);
            splitApplyOn(st, k, g, *gi);
            return;
        }
        prevSub = gSub;
    }

    if (count == 1) {
        applyCornerFace(st, k, f, c, faces[1], edges[1]);
    } else if (count > 1) {
        // Irregular valence: one symmetric kernel shared by every corner face.
        k.turn(c + 2);
        float w0 = k.weight();
        float nw = k.symmetrize(w0);
        for (int i = 1; i <= count; i++) {
            PtexSeparableKernel kc;
            k.copyTo(kc);
            applyCornerFace(st, kc, f, 2, faces[i], edges[i]);
        }
        st.weight += nw * float(count) - w0;
    } else {
        // Valence 3, a boundary corner or a walk that does not close: renormalise without it.
        st.weight -= k.weight();
    }
}

// The piece cut off beyond the right or left edge e: its corners go to the corner faces when
// both edge neighbours exist, otherwise they are folded before the piece crosses.
void splitSidePiece(PtexSeparableEval& st, PtexSeparableKernel& p, int f, const FaceInfo& fi, int e,
                    bool topCorner, bool bottomCorner, int topId, int bottomId, bool T, bool B) {
    PtexSeparableKernel c;
    if (T) {
        if (topCorner) {
            p.cutTop(c);
            applyCorner(st, c, f, topId);
        } else {
            p.foldTop(st.vMode);
        }
    }
    if (B) {
        if (bottomCorner) {
            p.cutBottom(c);
            applyCorner(st, c, f, bottomId);
        } else {
            p.foldBottom(st.vMode);
        }
    }
    applyAcrossEdge(st, p, f, fi, e);
}

void splitApplyOn(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi) {
    if (k.empty()) return;
    if (st.depth >= kMaxDepth) return;
    st.depth++;

    bool R = k.u + k.uw > k.su();
    bool L = k.u < 0;
    bool T = k.v + k.vw > k.sv();
    bool B = k.v < 0;

    if (!(R || L || T || B)) {
        // Inside the face: nothing to cut or fold.
        applyKernel(st, k, f, fi);
        st.depth--;
        return;
    }
    if (st.noedgeblend) {
        if (R) k.foldRight(st.uMode);
        if (L) k.foldLeft(st.uMode);
        if (T) k.foldTop(st.vMode);
        if (B) k.foldBottom(st.vMode);
        applyKernel(st, k, f, fi);
        st.depth--;
        return;
    }

    // Only the neighbours across the edges the kernel crosses are looked up.
    const bool hasB = B && st.adjface(fi, 0) >= 0, hasR = R && st.adjface(fi, 1) >= 0;
    const bool hasT = T && st.adjface(fi, 2) >= 0, hasL = L && st.adjface(fi, 3) >= 0;
    PtexSeparableKernel p;

    if (R) {
        if (hasR) {
            k.cutRight(p);
            splitSidePiece(st, p, f, fi, 1, hasT, hasB, 2, 1, T, B);
        } else {
            k.foldRight(st.uMode);
        }
    }
    if (L) {
        if (hasL) {
            k.cutLeft(p);
            splitSidePiece(st, p, f, fi, 3, hasT, hasB, 3, 0, T, B);
        } else {
            k.foldLeft(st.uMode);
        }
    }
    if (T) {
        if (hasT) {
            k.cutTop(p);
            applyAcrossEdge(st, p, f, fi, 2);
        } else {
            k.foldTop(st.vMode);
        }
    }
    if (B) {
        if (hasB) {
            k.cutBottom(p);
            applyAcrossEdge(st, p, f, fi, 0);
        } else {
            k.foldBottom(st.vMode);
        }
    }
    applyKernel(st, k, f, fi);
    st.depth--;
}

}  // namespace

void splitApply(PtexSeparableEval& st, PtexSeparableKernel& k, int f, const FaceInfo& fi) {
    splitApplyOn(st, k, f, fi);
}

PTEX_NAMESPACE_END
