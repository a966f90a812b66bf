#pragma once
// The original modelling mesh as the texture sees it: render triangles mapped back to the
// original faces, their corners and Ptex face ids. Loaded from the host's list parameters
// once per frame, then read from every render thread without a lock.

#include <cstdint>

#include <lorvo/LorvoPluginParameter.h>
#include <lorvo/LorvoTypes.h>

namespace vez::mesh {

struct OrigPolyFace;

class OrigMesh {
public:
    OrigMesh(const OrigMesh&) = delete;
    OrigMesh& operator=(const OrigMesh&) = delete;

    virtual ~OrigMesh();
    // Computes the per-face tables and numFaces. A mesh whose lists break the model (see the
    // variants) is rejected: numFaces stays 0 so every render face is out of range.
    virtual void build() = 0;
    // Corner `corner` of the original face of render face `face`, after the reversal rule.
    virtual const LUtils::Vector3& getCornerPosition(int32_t face, int32_t corner) const = 0;
    virtual int32_t getFaceDegree(int32_t face) const = 0;
    // The record of the original polygon of render face `face`; null for a triangle mesh,
    // whose faces are their own render triangles and never read as quads.
    virtual const OrigPolyFace* getPolyFace(int32_t face) const = 0;
    // Stored corner order to the order getCornerPosition takes, and back.
    virtual void reverseCorner(int32_t face, int32_t& corner) const = 0;
    virtual bool setOrigFacesDegree(double time, LUtils::LorvoPluginParameter* param);

    // Each setter keeps a reference to the list it reads until the mesh is destroyed, so a
    // host that sets or clears the parameter during the frame changes nothing here. False
    // only without a parameter: a list without elements reads as empty.
    bool setVertices(double time, LUtils::LorvoPluginParameter* param);
    bool setOrigFaces(double time, LUtils::LorvoPluginParameter* param);
    bool setNumOrigFaces(double time, LUtils::LorvoPluginParameter* param);

    LUtils::Vector3* vertices = nullptr;  // elements of "vertices"
    int32_t* origFaces = nullptr;         // elements of "origFaces"
    int32_t numOrigFaces = 0;
    int32_t numFaces = 0;  // render faces; 0 until a successful build
    int32_t reverseVertices = 0;

protected:
    OrigMesh() = default;

    // Keeps `list` in `kept` and takes its element pointer and length (null and 0 for a
    // list without elements).
    template <class T>
    static void keepList(LUtils::LorvoSharedList<T> list, LUtils::LorvoListRef<T>& kept,
                         T*& elements, int32_t& count) {
        kept = LUtils::LorvoListRef<T>(list);
        elements = kept.elements();
        count = elements ? kept.count() : 0;
    }

    // The stored corner that getCornerPosition takes for `corner` of a face of `degree`
    // corners: corner 0 stays, the others run backwards when reverseVertices is set.
    int32_t storedCorner(int32_t degree, int32_t corner) const {
        return reverseVertices && corner != 0 ? degree - corner : corner;
    }

    int32_t numVertices_ = 0;         // length of "vertices"
    int32_t numOrigFaceEntries_ = 0;  // length of "origFaces"

private:
    LUtils::LorvoListRef<LUtils::Vector3> verticesList_;
    LUtils::LorvoListRef<int32_t> origFacesList_;
};

}  // namespace vez::mesh
