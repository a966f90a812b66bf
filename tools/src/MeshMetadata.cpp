/*
 * Stores a polygon mesh in a Ptex file as three metadata arrays and reads it back. Reading first
 * collects pointers to the arrays and checks their types, then tests the arrays against each other
 * and against the texture's face count. The strict reader and the summary share these two steps,
 * and the second runs only after the first found no problem, since it reads through the pointers.
 */
#include "tools/MeshMetadata.h"

#include <cmath>

namespace vez::tools {

const char* const kMetaFaceVertCounts = "PtexFaceVertCounts";
const char* const kMetaFaceVertIndices = "PtexFaceVertIndices";
const char* const kMetaVertPositions = "PtexVertPositions";

void writeMeshMetadata(PtexWriter& writer, const PolyMesh& mesh) {
    writer.writeMeta(kMetaFaceVertCounts, mesh.faceVertCounts.data(),
                     static_cast<int>(mesh.faceVertCounts.size()));
    writer.writeMeta(kMetaFaceVertIndices, mesh.faceVertIndices.data(),
                     static_cast<int>(mesh.faceVertIndices.size()));
    // Positions go out as one flat float array, x y z per vertex, so 8 vertices give a count of
    // 24. This relies on Vec3 being three packed floats.
    writer.writeMeta(kMetaVertPositions, &mesh.positions.data()->x,
                     static_cast<int>(mesh.positions.size() * 3));
}

namespace {

enum class Found { Missing, WrongType, Ok };

template <class T>
Found findArray(PtexMetaData& meta, const char* key, Ptex::MetaDataType want, const T*& values,
                int& count) {
    int index = -1;
    Ptex::MetaDataType type;
    // On Missing and WrongType the outputs keep what the caller put there, which is null and zero
    // for a fresh Entries.
    if (!meta.findKey(key, index, type)) return Found::Missing;
    if (type != want) return Found::WrongType;
    values = nullptr;
    count = 0;
    meta.getValue(index, values, count);
    // A null pointer or a negative count becomes an empty array, so later loops and divisions can
    // rely on a count of zero or more.
    if (!values || count < 0) count = 0;
    return Found::Ok;
}

struct Entries {
    const int32_t* counts = nullptr;
    const int32_t* indices = nullptr;
    const float* positions = nullptr;
    int nCounts = 0, nIndices = 0, nPositions = 0;
};

// Empty when all three entries are there (their problem otherwise); `present` tells whether
// any of them is.
std::string readEntries(PtexTexture& texture, Entries& e, bool& present) {
    present = false;
    PtexMetaData* meta = texture.getMetaData();
    if (!meta) return "the file has no metadata";
    struct Want {
        const char* key;
        Found found;
    } wants[3] = {
        {kMetaFaceVertCounts,
         findArray(*meta, kMetaFaceVertCounts, Ptex::mdt_int32, e.counts, e.nCounts)},
        {kMetaFaceVertIndices,
         findArray(*meta, kMetaFaceVertIndices, Ptex::mdt_int32, e.indices, e.nIndices)},
        {kMetaVertPositions,
         findArray(*meta, kMetaVertPositions, Ptex::mdt_float, e.positions, e.nPositions)},
    };
    meta->release();  // the reader keeps the values for the texture's lifetime
    std::string problem;
    // The first problem in array order is kept, but the loop runs on so that `present` takes all
    // three entries into account. An entry of the wrong type counts as present.
    for (const Want& w : wants) {
        if (w.found != Found::Missing) present = true;
        if (!problem.empty()) continue;
        if (w.found == Found::Missing)
            problem = std::string("no \"") + w.key + "\" entry";
        else if (w.found == Found::WrongType)
            problem = std::string("\"") + w.key + "\" has the wrong type (want " +
                      (w.key == kMetaVertPositions ? "float" : "int32") + ")";
    }
    // With all three missing, this replaces the message about the first missing key.
    if (!present) problem = "the file carries no mesh";
    return problem;
}

std::string checkEntries(PtexTexture& texture, const Entries& e) {
    if (e.nPositions % 3 != 0)
        return "\"PtexVertPositions\" holds " + std::to_string(e.nPositions) +
               " floats, not a multiple of three";
    for (int i = 0; i < e.nPositions; ++i)
        if (!std::isfinite(e.positions[i]))
            return "\"PtexVertPositions\" entry " + std::to_string(i) + " is not a finite number";
    const bool triangles = texture.meshType() == Ptex::mt_triangle;
    // Sums are 64-bit because many int32_t counts, each valid alone, could overflow 32 bits.
    int64_t corners = 0, ptexFaces = 0;
    for (int f = 0; f < e.nCounts; ++f) {
        int32_t n = e.counts[f];
        if (n < 3)
            return "\"PtexFaceVertCounts\" gives face " + std::to_string(f) + " " +
                   std::to_string(n) + " corners";
        if (triangles && n != 3)
            return "\"PtexFaceVertCounts\" gives face " + std::to_string(f) + " " +
                   std::to_string(n) + " corners in a triangle-type file";
        corners += n;
        // A quad is one Ptex face, as is a triangle in a triangle-type file. In other files a
        // polygon without four corners takes one face per corner, so a quad and a pentagon need 1
        // + 5 = 6.
        ptexFaces += (triangles || n == 4) ? 1 : n;
    }
    if (ptexFaces != texture.numFaces())
        return "\"PtexFaceVertCounts\" gives " + std::to_string(ptexFaces) +
               " Ptex faces, the file has " + std::to_string(texture.numFaces());
    if (corners != e.nIndices)
        return "\"PtexFaceVertCounts\" adds up to " + std::to_string(corners) +
               " corners, \"PtexFaceVertIndices\" holds " + std::to_string(e.nIndices);
    // The division is exact, since a count that is not a multiple of three has already been
    // refused.
    const int nv = e.nPositions / 3;
    for (int i = 0; i < e.nIndices; ++i)
        if (e.indices[i] < 0 || e.indices[i] >= nv)
            return "\"PtexFaceVertIndices\" entry " + std::to_string(i) + " is vertex " +
                   std::to_string(e.indices[i]) + ", outside the " + std::to_string(nv) +
                   " positions";
    return {};
}

}  // namespace

bool readMeshMetadata(PtexTexture& texture, PolyMesh& mesh, std::string& error) {
    Entries e;
    bool present = false;
    error = readEntries(texture, e, present);
    if (error.empty()) error = checkEntries(texture, e);
    if (!error.empty()) return false;
    // The arrays are copied into a local mesh, so on failure the caller's mesh keeps its old
    // contents.
    PolyMesh out;
    out.faceVertCounts.assign(e.counts, e.counts + e.nCounts);
    out.faceVertIndices.assign(e.indices, e.indices + e.nIndices);
    out.positions.resize(e.nPositions / 3);
    for (size_t v = 0; v < out.positions.size(); ++v)
        out.positions[v] = {e.positions[3 * v], e.positions[3 * v + 1], e.positions[3 * v + 2]};
    mesh = std::move(out);
    return true;
}

MeshMetadataSummary describeMeshMetadata(PtexTexture& texture) {
    MeshMetadataSummary s;
    Entries e;
    std::string problem = readEntries(texture, e, s.present);
    if (!s.present) return s;
    // Counts are filled in even when a problem is reported; an entry that is missing or of the
    // wrong type shows as zero.
    s.vertices = e.nPositions / 3;
    s.faces = e.nCounts;
    s.corners = e.nIndices;
    if (problem.empty()) problem = checkEntries(texture, e);
    s.agrees = problem.empty();
    s.problem = problem;
    return s;
}

}  // namespace vez::tools
