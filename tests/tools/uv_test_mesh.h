#pragma once
// A flat mesh with UVs for the conversion tests: a 4 x 4 grid of unit cells in z = 0 whose UVs
// are a linear function of position. Cell (0, 0) is two triangles, cells (1, 1) and (2, 1) are
// pentagons that share an edge split by a vertex in its middle; the rest are quads. Faces left
// of x = 2 use material 0, the others material 1.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/MeshUvs.h"
#include "tools/PolyMesh.h"

namespace vez::test {

using tools::Vec3;

struct UvTestMesh {
    tools::PolyMesh mesh;
    tools::MeshUvs uvs;
};

// `uvOf(x, y, u, v)` gives each vertex its UV; by default the grid spans the unit square.
template <class UvOf>
UvTestMesh uvTestMesh(UvOf uvOf, float wobble = 0.0f) {
    UvTestMesh m;
    auto v = [](int i, int j) { return j * 5 + i; };
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            // Inner vertices moved, so that quads are not parallelograms.
            const bool inner = i > 0 && i < 4 && j > 0 && j < 4;
            const float dx = inner ? wobble * float((i * 7 + j * 3) % 5 - 2) / 2.0f : 0.0f;
            const float dy = inner ? wobble * float((i * 3 + j * 5) % 5 - 2) / 2.0f : 0.0f;
            m.mesh.positions.emplace_back(float(i) + dx, float(j) + dy, 0.0f);
        }
    const Vec3 a = m.mesh.positions[v(2, 1)], b = m.mesh.positions[v(2, 2)];
    m.mesh.positions.emplace_back((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f,
                                  (a.z + b.z) * 0.5f);  // vertex 25
    auto face = [&](std::vector<int> corners, int material) {
        m.mesh.faceVertCounts.push_back(static_cast<int32_t>(corners.size()));
        m.mesh.faceVertIndices.insert(m.mesh.faceVertIndices.end(), corners.begin(), corners.end());
        m.uvs.faceMaterials.push_back(material);
    };
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const int material = i < 2 ? 0 : 1;
            if (i == 0 && j == 0) {
                face({v(0, 0), v(1, 0), v(1, 1)}, material);
                face({v(0, 0), v(1, 1), v(0, 1)}, material);
            } else if (i == 1 && j == 1) {
                face({v(1, 1), v(2, 1), 25, v(2, 2), v(1, 2)}, material);
            } else if (i == 2 && j == 1) {
                face({v(2, 1), v(3, 1), v(3, 2), v(2, 2), 25}, material);
            } else {
                face({v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)}, material);
            }
        }
    for (const Vec3& p : m.mesh.positions) {
        float u = 0.0f, w = 0.0f;
        uvOf(p.x, p.y, u, w);
        m.uvs.uvs.insert(m.uvs.uvs.end(), {u, w});
    }
    m.uvs.cornerUvs = m.mesh.faceVertIndices;
    m.uvs.materials.resize(2);
    m.uvs.materials[0].name = "left";
    m.uvs.materials[1].name = "right";
    return m;
}

inline UvTestMesh uvTestMesh() {
    return uvTestMesh([](float x, float y, float& u, float& v) {
        u = x / 4.0f;
        v = y / 4.0f;
    });
}

// The mesh as an OBJ file with its UVs and materials, and an MTL file beside it giving
// material i the image images[i] (none when empty).
inline bool writeUvObj(const std::string& path, const UvTestMesh& m,
                       const std::vector<std::string>& images, const std::string& mapOptions = "") {
    const std::string mtl = path.substr(0, path.size() - 4) + ".mtl";
    FILE* f = std::fopen(mtl.c_str(), "w");
    if (!f) return false;
    for (size_t i = 0; i < m.uvs.materials.size(); ++i) {
        std::fprintf(f, "newmtl %s\n", m.uvs.materials[i].name.c_str());
        if (i < images.size() && !images[i].empty())
            std::fprintf(f, "map_Kd %s%s\n", mapOptions.c_str(), images[i].c_str());
    }
    std::fclose(f);
    f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const std::string mtlName = mtl.substr(mtl.find_last_of('/') + 1);
    std::fprintf(f, "mtllib %s\n", mtlName.c_str());
    for (const Vec3& p : m.mesh.positions) std::fprintf(f, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
    for (size_t t = 0; t < m.uvs.uvs.size(); t += 2)
        std::fprintf(f, "vt %.9g %.9g\n", m.uvs.uvs[t], m.uvs.uvs[t + 1]);
    size_t c = 0;
    int material = -1;
    for (size_t face = 0; face < m.mesh.faceVertCounts.size(); ++face) {
        if (m.uvs.faceMaterials[face] != material) {
            material = m.uvs.faceMaterials[face];
            std::fprintf(f, "usemtl %s\n", m.uvs.materials[material].name.c_str());
        }
        std::fputc('f', f);
        for (int k = 0; k < m.mesh.faceVertCounts[face]; ++k, ++c)
            std::fprintf(f, " %d/%d", m.mesh.faceVertIndices[c] + 1, m.uvs.cornerUvs[c] + 1);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

}  // namespace vez::test
