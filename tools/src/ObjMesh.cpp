#include "tools/ObjMesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string_view>

#include "tools/InputFile.h"
#include "tools/LineReader.h"
#include "tools/MtlFile.h"
#include "tools/Quoting.h"

namespace vez::tools {

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// Splits off the next word of `text` (words are separated by spaces and tabs). A plain loop:
// find_first_of with a set of two calls memchr for every byte.
std::string_view nextWord(std::string_view& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const size_t n = text.size();
    size_t begin = 0;
    while (begin < n && blank(text[begin])) ++begin;
    size_t end = begin;
    while (end < n && !blank(text[end])) ++end;
    std::string_view word = text.substr(begin, end - begin);
    text.remove_prefix(end);
    return word;
}

// The rest of a statement without the spaces around it ("usemtl", "mtllib" names may hold
// spaces).
std::string restOf(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

// Reads positions and faces line by line, naming the line of the first problem; with `uvs`
// also texture coordinates, the corners' texture coordinate indices and materials.
class ObjParser {
public:
    ObjParser(PolyMesh& mesh, bool keepSmallFaces, MeshUvs* uvs)
        : mesh_(mesh), keepSmallFaces_(keepSmallFaces), uvs_(uvs) {}

    bool line(std::string_view text, int64_t number) {
        number_ = number;
        text = text.substr(0, text.find('#'));
        const std::string_view keyword = nextWord(text);
        if (keyword == "v") return vertex(text);
        if (keyword == "f") return face(text);
        if (!uvs_) return true;
        if (keyword == "vt") return texCoord(text);
        if (keyword == "usemtl") material_ = materialIndex(restOf(text));
        if (keyword == "mtllib") libraries_.push_back(restOf(text));
        return true;  // normals, groups, ...: not needed
    }

    // Checks what only the whole file tells: indices past the last vertex, a file without faces.
    bool finish() {
        number_ = 0;
        if (mesh_.faceVertCounts.empty()) return fail("no faces in the file");
        const int64_t nv = static_cast<int64_t>(mesh_.positions.size());
        size_t c = 0;
        for (size_t f = 0; f < mesh_.faceVertCounts.size(); ++f)
            for (int32_t k = 0; k < mesh_.faceVertCounts[f]; ++k, ++c)
                if (mesh_.faceVertIndices[c] >= nv) {
                    number_ = faceLines_[f];
                    return fail("vertex index " + std::to_string(mesh_.faceVertIndices[c] + 1) +
                                ", but the file has " + std::to_string(nv) + " vertices");
                }
        return !uvs_ || finishUvs();
    }

    // The libraries' images go to the materials the faces use, by name.
    void readLibraries(const std::string& objPath) {
        if (!uvs_) return;
        const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();
        std::vector<UvMaterial> found;
        std::string problems;
        for (const std::string& name : libraries_) {
            std::string whole = (folder / name).string(), error;
            // Several names on one line, unless the line is one name with spaces.
            if (!std::filesystem::exists(whole) && name.find(' ') != std::string::npos) {
                std::string_view rest = name;
                for (std::string_view w = nextWord(rest); !w.empty(); w = nextWord(rest))
                    if (!readMtl((folder / std::string(w)).string(), found, error))
                        problems += (problems.empty() ? "" : "; ") + std::string(w) + ": " + error;
                continue;
            }
            if (!readMtl(whole, found, error))
                problems += (problems.empty() ? "" : "; ") + name + ": " + error;
        }
        if (!problems.empty()) uvs_->warnings.push_back("material library not read: " + problems);
        for (UvMaterial& m : uvs_->materials) {
            auto it = std::find_if(found.begin(), found.end(),
                                   [&m](const UvMaterial& f) { return f.name == m.name; });
            if (it != found.end()) {
                m = *it;
                if (m.image.empty()) m.problem = "its material gives no map_Kd image";
            } else {
                m.problem = libraries_.empty() ? "the file names no material library (mtllib)"
                                               : "no material library defines it";
            }
        }
    }

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& problem) {
        error_ = number_ > 0 ? "line " + std::to_string(number_) + ": " + problem : problem;
        return false;
    }

    bool texCoord(std::string_view text) {
        float uv[2] = {0.0f, 0.0f};
        int n = 0;
        for (std::string_view word = nextWord(text); !word.empty(); word = nextWord(text), ++n) {
            float value = 0.0f;
            if (!number(word, value)) return false;
            if (n < 2) uv[n] = value;
        }
        if (n < 1) return fail("a texture coordinate needs at least u");
        if (static_cast<int64_t>(uvs_->uvs.size() / 2) >= kMaxCount)
            return fail("more texture coordinates than a mesh can hold");
        uvs_->uvs.insert(uvs_->uvs.end(), {uv[0], uv[1]});
        return true;
    }

    int32_t materialIndex(const std::string& name) {
        auto it = materialIds_.find(name);
        if (it != materialIds_.end()) return it->second;
        UvMaterial m;
        m.name = name;
        uvs_->materials.push_back(m);
        const int32_t id = static_cast<int32_t>(uvs_->materials.size() - 1);
        materialIds_.emplace(name, id);
        return id;
    }

    bool finishUvs() {
        const int64_t nt = uvs_->numUvs();
        size_t c = 0;
        for (size_t f = 0; f < mesh_.faceVertCounts.size(); ++f)
            for (int32_t k = 0; k < mesh_.faceVertCounts[f]; ++k, ++c)
                if (uvs_->cornerUvs[c] >= nt) {
                    number_ = faceLines_[f];
                    return fail("texture coordinate index " +
                                std::to_string(uvs_->cornerUvs[c] + 1) + ", but the file has " +
                                std::to_string(nt) + " texture coordinates");
                }
        return true;
    }

    // A corner's texture coordinate index (the word after the first '/'), -1 for none.
    bool cornerUv(std::string_view word, int32_t& index) {
        index = -1;
        const size_t slash = word.find('/');
        if (slash == std::string_view::npos) return true;
        std::string_view digits = word.substr(slash + 1);
        digits = digits.substr(0, digits.find('/'));
        if (digits.empty()) return true;
        if (digits.front() == '+') digits.remove_prefix(1);
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 ||
            value > kMaxCount || value < -kMaxCount)
            return fail(quotedText(word) + " has no valid texture coordinate index");
        const int64_t count = uvs_->numUvs();
        if (value < 0 && count + value < 0)
            return fail("texture coordinate index " + std::to_string(value) +
                        " reaches before the first one (" + std::to_string(count) +
                        " read so far)");
        index = static_cast<int32_t>(value < 0 ? count + value : value - 1);
        return true;
    }

    bool vertex(std::string_view text) {
        // x y z, then an optional w or colour that is not needed
        float xyz[3];
        int n = 0;
        for (std::string_view word = nextWord(text); !word.empty(); word = nextWord(text), ++n) {
            float value = 0.0f;
            if (!number(word, value)) return false;
            if (n < 3) xyz[n] = value;
        }
        if (n < 3)
            return fail("a vertex needs three coordinates, this one has " + std::to_string(n));
        if (static_cast<int64_t>(mesh_.positions.size()) >= kMaxCount)
            return fail("more vertices than a mesh can hold");
        mesh_.positions.emplace_back(xyz[0], xyz[1], xyz[2]);
        return true;
    }

    // A finite float; values too small for a float read as zero, as a float rounds them.
    bool number(std::string_view word, float& value) {
        std::string_view digits = word;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range) {
            const std::string copy(digits);
            char* stop = nullptr;
            const double wide = std::strtod(copy.c_str(), &stop);
            if (std::fabs(wide) > std::numeric_limits<float>::max())
                return fail(quotedText(word) + " is beyond the range of a float");
            value = static_cast<float>(wide);
            ec = std::errc();
            end = digits.data() + (stop - copy.c_str());
        }
        if (ec != std::errc() || digits.empty() || end != digits.data() + digits.size())
            return fail(quotedText(word) + " is not a number");
        if (!std::isfinite(value)) return fail(quotedText(word) + " is not a finite number");
        return true;
    }

    // A corner is v, v/vt, v//vn or v/vt/vn; this reads v. Negative indices count back
    // from the last vertex read.
    bool corner(std::string_view word, int32_t& index) {
        std::string_view digits = word.substr(0, word.find('/'));
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc() && (value > kMaxCount || value < -kMaxCount)))
            return fail("vertex index " + std::string(digits) + " is out of range");
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
            return fail(quotedText(word) + " is not a vertex index");
        if (value == 0) return fail("vertex index 0 (indices start at 1)");
        const int64_t count = static_cast<int64_t>(mesh_.positions.size());
        if (value < 0) {
            if (count + value < 0)
                return fail("vertex index " + std::to_string(value) + " reaches before the " +
                            "first vertex (" + std::to_string(count) + " read so far)");
            index = static_cast<int32_t>(count + value);
        } else {
            index = static_cast<int32_t>(value - 1);  // checked against the count at the end
        }
        return true;
    }

    bool face(std::string_view text) {
        int64_t n = 0;
        for (std::string_view word = nextWord(text); !word.empty(); word = nextWord(text), ++n) {
            int32_t index = 0, uv = -1;
            if (!corner(word, index) || (uvs_ && !cornerUv(word, uv))) return false;
            if (static_cast<int64_t>(mesh_.faceVertIndices.size()) >= kMaxCount)
                return fail("more face corners than a mesh can hold");
            mesh_.faceVertIndices.push_back(index);
            if (uvs_) uvs_->cornerUvs.push_back(uv);
        }
        if (n < 3 && !keepSmallFaces_)
            return fail("a face needs three corners, this one has " + std::to_string(n));
        mesh_.faceVertCounts.push_back(static_cast<int32_t>(n));
        faceLines_.push_back(number_);
        if (uvs_) uvs_->faceMaterials.push_back(material_);
        return true;
    }

    PolyMesh& mesh_;
    bool keepSmallFaces_;
    MeshUvs* uvs_;
    int32_t material_ = -1;
    std::map<std::string, int32_t> materialIds_;
    std::vector<std::string> libraries_;
    int64_t number_ = 0;
    std::vector<int64_t> faceLines_;
    std::string error_;
};

}  // namespace

bool loadObj(const std::string& path, PolyMesh& mesh, std::string& error, bool keepSmallFaces,
             MeshUvs* uvs) {
    std::ifstream in;
    if (!openInputFile(path, in, error)) return false;
    PolyMesh out;
    MeshUvs outUvs;
    ObjParser parser(out, keepSmallFaces, uvs ? &outUvs : nullptr);
    LineReader lines(in);
    std::string_view text;
    for (int64_t number = 1; lines.next(text); ++number) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // A UTF-8 byte-order mark would make the first statement an unknown one, skipped.
        if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (!parser.line(text, number)) {
            error = parser.error();
            return false;
        }
    }
    if (in.bad()) {
        error = "read error";
        return false;
    }
    if (!parser.finish()) {
        error = parser.error();
        return false;
    }
    parser.readLibraries(path);
    mesh = std::move(out);
    if (uvs) *uvs = std::move(outUvs);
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
