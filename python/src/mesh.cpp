// ptex.mesh_from_file: the mesh a file carries in its standard metadata entries,
// "PtexFaceVertCounts" (int32 corners per polygon), "PtexFaceVertIndices" (int32 vertex of each
// corner) and "PtexVertPositions" (float x, y, z per vertex), checked against the file's faces.

#include <pybind11/numpy.h>

#include <cmath>

#include "core.h"

namespace vez::python {

namespace {

// Reads the three mesh entries of an open Ptex file, checks them against each other and the file's
// face count, and returns them as arrays in a ptex.Mesh namedtuple. meshFromFile drives the work:
// entry fetches each array as a borrowed pointer and a count, problem gives a reason when the
// arrays disagree, and only arrays that pass are copied. Lookup and checks run without the GIL, so
// a failure is kept as text and thrown once the GIL is held again. The result type is looked up on
// the module by name, so bindMesh has to have set it there.
template <class T>
struct Entry {
    const T* values = nullptr;
    int count = 0;
};

// `want` has to match T: the type is compared at run time, while T picks the getValue overload.
// The result borrows the metadata's memory.
template <class T>
Entry<T> entry(PtexMetaData* meta, const char* key, Ptex::MetaDataType want, const char* wantName) {
    int index = -1;
    Ptex::MetaDataType type;
    if (!meta->findKey(key, index, type))
        throw Error(std::string("no \"") + key + "\" entry: the file carries no mesh");
    if (type != want)
        throw Error(std::string("\"") + key + "\" has the wrong type (want " + wantName + ")");
    Entry<T> e;
    meta->getValue(index, e.values, e.count);
    // A null pointer or negative count becomes an empty entry, so the loops over it do not run.
    if (!e.values || e.count < 0) e.count = 0;
    return e;
}

// Why the entries do not describe the file's faces, or empty.
std::string problem(PtexTexture* tex, const Entry<int32_t>& counts, const Entry<int32_t>& indices,
                    const Entry<float>& positions) {
    if (positions.count % 3 != 0)
        return "\"PtexVertPositions\" holds " + std::to_string(positions.count) +
               " floats, not a multiple of three";
    for (int i = 0; i < positions.count; ++i)
        if (!std::isfinite(positions.values[i]))
            return "\"PtexVertPositions\" entry " + std::to_string(i) + " is not a finite number";
    const bool triangles = tex->meshType() == Ptex::mt_triangle;
    // 64 bits, because the sum of many int32 counts can pass the int range.
    long long corners = 0, ptexFaces = 0;
    for (int f = 0; f < counts.count; ++f) {
        const int n = counts.values[f];
        if (n < 3 || (triangles && n != 3))
            return "\"PtexFaceVertCounts\" gives polygon " + std::to_string(f) + " " +
                   std::to_string(n) + " corners" + (triangles ? " in a triangle file" : "");
        corners += n;
        // In a quad file a polygon of 3 corners becomes 3 subfaces and a quad stays one face:
        // counts 4, 3, 4 make 1 + 3 + 1 = 5 faces.
        ptexFaces += (triangles || n == 4) ? 1 : n;
    }
    if (ptexFaces != tex->numFaces())
        return "\"PtexFaceVertCounts\" makes " + std::to_string(ptexFaces) +
               " Ptex faces, the file has " + std::to_string(tex->numFaces());
    if (corners != indices.count)
        return "\"PtexFaceVertCounts\" adds up to " + std::to_string(corners) +
               " corners, \"PtexFaceVertIndices\" holds " + std::to_string(indices.count);
    const int nv = positions.count / 3;
    for (int i = 0; i < indices.count; ++i)
        if (indices.values[i] < 0 || indices.values[i] >= nv)
            return "\"PtexFaceVertIndices\" entry " + std::to_string(i) + " is vertex " +
                   std::to_string(indices.values[i]) + ", outside the " + std::to_string(nv) +
                   " vertices";
    return {};
}

py::object meshFromFile(py::object source) {
    Texture t;
    if (py::isinstance<Texture>(source))
        t = source.cast<Texture>();
    else
        t = py::module_::import("ptex").attr("open")(source).cast<Texture>();
    // Held to the end of the function, since the entries' pointers are read until the last copy
    // below.
    const TexturePtr core = t.get();
    PtexTexture* tex = core->tex;
    Entry<int32_t> counts, indices;
    Entry<float> positions;
    std::string why;
    {
        py::gil_scoped_release nogil;
        PtexMetaData* meta = tex->getMetaData();
        // The error is caught here so that meta is released on the failing path too, and so that
        // the file's path can be added to the text.
        try {
            counts = entry<int32_t>(meta, "PtexFaceVertCounts", Ptex::mdt_int32, "int32");
            indices = entry<int32_t>(meta, "PtexFaceVertIndices", Ptex::mdt_int32, "int32");
            positions = entry<float>(meta, "PtexVertPositions", Ptex::mdt_float, "float");
        } catch (const Error& e) {
            why = e.what();
        }
        meta->release();
        // Skipped when a lookup failed, because the later entries were then not filled in.
        if (why.empty()) why = problem(tex, counts, indices, positions);
    }
    core->check();
    if (!why.empty()) throw Error(why + ": " + core->path);

    py::array_t<float> vertices({ssize_t(positions.count / 3), ssize_t(3)});
    std::copy(positions.values, positions.values + positions.count, vertices.mutable_data());
    // Without a base object these constructors copy the values, so the arrays do not depend on the
    // texture.
    py::array_t<int32_t> vertCounts(counts.count, counts.values);
    py::array_t<int32_t> vertIndices(indices.count, indices.values);
    py::array_t<int32_t> firstFace(counts.count);
    int32_t* first = firstFace.mutable_data();
    const bool triangles = tex->meshType() == Ptex::mt_triangle;
    // Running sum by the same rule as in problem: counts 4, 3, 4 in a quad file give first faces
    // 0, 1, 4. The total was found equal to numFaces(), so it fits int32.
    int32_t next = 0;
    for (int f = 0; f < counts.count; ++f) {
        first[f] = next;
        next += (triangles || counts.values[f] == 4) ? 1 : counts.values[f];
    }
    return py::module_::import("ptex").attr("Mesh")(vertices, vertCounts, vertIndices, firstFace);
}

}  // namespace

void bindMesh(py::module_& m) {
    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    py::object mesh = namedtuple("Mesh", py::make_tuple("vertices", "face_vertex_counts",
                                                        "face_vertex_indices", "ptex_faces"));
    // namedtuple would otherwise take the module name from its caller; pickle finds the class
    // through this name.
    mesh.attr("__module__") = "ptex";
    mesh.attr("__doc__") =
        "The mesh a Ptex file carries: vertices (n, 3) float32; per polygon its corner count "
        "and its first Ptex face id (a quad or a triangle is one face, another polygon of k "
        "corners k subfaces, in corner order); the corners' vertex indices.";
    m.attr("Mesh") = mesh;
    m.def("mesh_from_file", &meshFromFile, py::arg("texture"),
          "The mesh of a ptex.Texture (or of the file at a path) from its standard metadata.");
}

}  // namespace vez::python
