#pragma once
// The original modelling mesh as the texture sees it: render triangles mapped back to the
// original faces, their corners and Ptex face ids. Loaded from the host's list parameters
// once per frame, then read from every render thread without a lock.

#include <cstdint>

#include <lorvo/LorvoPluginParameter.h>
#include <lorvo/LorvoTypes.h>

namespace mesh {

class OrigMesh {
public:
    OrigMesh() = default;
    OrigMesh(const OrigMesh&) = delete;
    OrigMesh& operator=(const OrigMesh&) = delete;

    virtual ~OrigMesh();
    // Computes the per-face tables and numFaces. A mesh whose lists break the model (see the
    // variants) is rejected: numFaces stays 0 so every render face is out of range.
    virtual void build() = 0;
    // Corner `corner` of the original face of render face `face`, after the reversal rule.
    virtual const LUtils::Vector3& getCornerPosition(int32_t face, int32_t corner) const = 0;
    virtual int32_t getFaceDegree(int32_t face) const = 0;
    // The original face's record; it begins with the pointer to the face's corner indices.
    virtual const void* getFaceRecord(int32_t face) const = 0;
    // Stored corner order to the order getCornerPosition takes, and back.
    virtual void reverseCorner(int32_t face, int32_t& corner) const = 0;
    virtual bool setOrigFacesDegree(double time, LUtils::LorvoPluginParameter* param);

    bool setVertices(double time, LUtils::LorvoPluginParameter* param);
    bool setOrigFaces(double time, LUtils::LorvoPluginParameter* param);
    bool setNumOrigFaces(double time, LUtils::LorvoPluginParameter* param);

    // Which of the two variants this is (`other` for any further subclass), so the per-sample
    // code can call the lookups of the final classes directly.
    enum class Variant { other, triangles, polygons };
    Variant variant() const { return variant_; }
    // True for OrigPolyMesh, whose records are OrigPolyFace.
    bool isPolygonal() const { return variant_ == Variant::polygons; }
    int32_t numVertices() const { return numVertices_; }
    int32_t numOrigFaceEntries() const { return numOrigFaceEntries_; }

    LUtils::Vector3* vertices = nullptr;  // borrowed from "vertices"
    int32_t* origFaces = nullptr;         // borrowed from "origFaces"
    int32_t numOrigFaces = 0;
    int32_t numFaces = 0;  // render faces; 0 until a successful build
    int32_t reverseVertices = 0;

protected:
    explicit OrigMesh(Variant variant) : variant_(variant) {}

    // Takes the element pointer and the length of a list value, then drops the reference
    // (the parameter keeps the storage alive). An empty list gives null and 0.
    template <class T>
    static bool takeList(LUtils::LorvoSharedList<T> list, T*& elements, int32_t& count) {
        elements = list.elements;
        count = list.elements ? list.count : 0;
        list.release();
        return true;
    }

    // Corner index k of a face of `degree` corners as getCornerPosition takes it.
    int32_t takenCorner(int32_t degree, int32_t corner) const {
        return reverseVertices && corner != 0 ? degree - corner : corner;
    }

    int32_t numVertices_ = 0;         // length of "vertices"
    int32_t numOrigFaceEntries_ = 0;  // length of "origFaces"

private:
    Variant variant_ = Variant::other;
};

}  // namespace mesh
