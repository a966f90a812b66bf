#include "tools/ObjMesh.h"

#include <tiny_obj_loader.h>

#include <cstdio>

#include "tools/InputFile.h"

namespace vez::tools {

namespace {
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}
}  // namespace

bool loadObj(const std::string& path, PolyMesh& mesh, std::string& error, bool keepSmallFaces) {
    error = inputFileProblem(path);
    if (!error.empty()) return false;

    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    config.vertex_color = false;
    config.mtl_search_path = "";
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config)) {
        error = reader.Error().empty() ? "not a readable OBJ file" : firstLine(reader.Error());
        return false;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    PolyMesh out;
    out.positions.reserve(attrib.vertices.size() / 3);
    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        out.positions.emplace_back(attrib.vertices[i], attrib.vertices[i + 1],
                                   attrib.vertices[i + 2]);
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        size_t c = 0;
        for (unsigned int n : shape.mesh.num_face_vertices) {
            if (c + n > shape.mesh.indices.size()) break;
            out.faceVertCounts.push_back(static_cast<int32_t>(n));
            for (unsigned int k = 0; k < n; ++k)
                out.faceVertIndices.push_back(shape.mesh.indices[c + k].vertex_index);
            c += n;
        }
    }
    if (out.faceVertCounts.empty()) {
        error = "no faces in the file";
        return false;
    }
    PolyMesh checked = out;
    if (keepSmallFaces) removeSmallFaces(checked);
    std::string problem = checkMesh(checked);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    mesh = std::move(out);
    return true;
}

bool saveObj(const std::string& path, const PolyMesh& mesh) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const Vec3& p : mesh.positions) std::fprintf(f, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
    size_t c = 0;
    for (int32_t n : mesh.faceVertCounts) {
        std::fputc('f', f);
        for (int32_t k = 0; k < n; ++k) std::fprintf(f, " %d", mesh.faceVertIndices[c++] + 1);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

}  // namespace vez::tools
