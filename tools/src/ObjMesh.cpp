/*
 * Reads OBJ text into a PolyMesh and writes one back. loadObj feeds lines from a LineReader to an
 * ObjParser, which appends vertices and faces to a local mesh and, after the last line, checks
 * what needs the full vertex count. The first problem stops the reading, and its message passes
 * from fail() through error() to the caller. The caller's mesh is replaced only when everything
 * succeeded. Indices are 1-based in the file and 0-based in memory.
 */
#include "tools/ObjMesh.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>

#include "tools/InputFile.h"
#include "tools/LineReader.h"
#include "tools/Quoting.h"

namespace vez::tools {

namespace {

// Vertex indices are stored as int32_t, so counts are held to that range and the casts below
// cannot overflow.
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

// Reads positions and faces line by line, naming the line of the first problem.
class ObjParser {
public:
    ObjParser(PolyMesh& mesh, bool keepSmallFaces) : mesh_(mesh), keepSmallFaces_(keepSmallFaces) {}

    bool line(std::string_view text, int64_t number) {
        number_ = number;
        text = text.substr(0, text.find('#'));
        const std::string_view keyword = nextWord(text);
        if (keyword == "v") return vertex(text);
        if (keyword == "f") return face(text);
        return true;  // texture coordinates, normals, groups, materials, ...: not needed
    }

    // Checks what only the whole file tells: indices past the last vertex, a file without faces.
    bool finish() {
        // There is no current line any more; zero makes fail() leave out the "line N" prefix.
        number_ = 0;
        if (mesh_.faceVertCounts.empty()) return fail("no faces in the file");
        const int64_t nv = static_cast<int64_t>(mesh_.positions.size());
        size_t c = 0;
        for (size_t f = 0; f < mesh_.faceVertCounts.size(); ++f)
            for (int32_t k = 0; k < mesh_.faceVertCounts[f]; ++k, ++c)
                if (mesh_.faceVertIndices[c] >= nv) {
                    // Brings back the line that the face came from, so the message points to it
                    // and not to the end of the file.
                    number_ = faceLines_[f];
                    return fail("vertex index " + std::to_string(mesh_.faceVertIndices[c] + 1) +
                                ", but the file has " + std::to_string(nv) + " vertices");
                }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // Always returns false, so a check can report and leave in one statement.
    bool fail(const std::string& problem) {
        error_ = number_ > 0 ? "line " + std::to_string(number_) + ": " + problem : problem;
        return false;
    }

    bool vertex(std::string_view text) {
        // x y z, then an optional w or colour that is not needed
        float xyz[3];
        int n = 0;
        // Words after the third are not stored but must still parse: "v 1 2 3 x" is refused.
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
        // from_chars reports overflow and underflow alike and leaves `value` unset, so strtod's
        // wider range tells them apart. "1e39" exceeds the largest float, about 3.4e38, and fails;
        // "1e-50" is cast to 0 and accepted.
        if (ec == std::errc::result_out_of_range) {
            // strtod needs a terminated string, which a view into the line is not.
            const std::string copy(digits);
            char* stop = nullptr;
            const double wide = std::strtod(copy.c_str(), &stop);
            if (std::fabs(wide) > std::numeric_limits<float>::max())
                return fail(quotedText(word) + " is beyond the range of a float");
            value = static_cast<float>(wide);
            ec = std::errc();
            // Moves the stop position from the copy back into `digits`, so the check for trailing
            // characters below covers this path too.
            end = digits.data() + (stop - copy.c_str());
        }
        if (ec != std::errc() || digits.empty() || end != digits.data() + digits.size())
            return fail(quotedText(word) + " is not a number");
        // from_chars also accepts "inf" and "nan", which would otherwise pass as coordinates.
        if (!std::isfinite(value)) return fail(quotedText(word) + " is not a finite number");
        return true;
    }

    // A corner is v, v/vt, v//vn or v/vt/vn; only v is read. Negative indices count back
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
            // A face may name a vertex that comes later in the file, so an upper bound is not
            // known here; finish() tests it.
            index = static_cast<int32_t>(value - 1);  // checked against the count at the end
        }
        return true;
    }

    // Corners are stored before the face is known to be good. A failure leaves them without a
    // count, which does no harm because loadObj then drops the whole mesh.
    bool face(std::string_view text) {
        int64_t n = 0;
        for (std::string_view word = nextWord(text); !word.empty(); word = nextWord(text), ++n) {
            int32_t index = 0;
            if (!corner(word, index)) return false;
            if (static_cast<int64_t>(mesh_.faceVertIndices.size()) >= kMaxCount)
                return fail("more face corners than a mesh can hold");
            mesh_.faceVertIndices.push_back(index);
        }
        if (n < 3 && !keepSmallFaces_)
            return fail("a face needs three corners, this one has " + std::to_string(n));
        // With keepSmallFaces_, even an "f" without corners adds a count of 0. Counts and
        // faceLines_ must grow together, since finish() uses one face number for both.
        mesh_.faceVertCounts.push_back(static_cast<int32_t>(n));
        faceLines_.push_back(number_);
        return true;
    }

    PolyMesh& mesh_;
    bool keepSmallFaces_;
    int64_t number_ = 0;
    // The source line of each face, parallel to faceVertCounts.
    std::vector<int64_t> faceLines_;
    std::string error_;
};

}  // namespace

bool loadObj(const std::string& path, PolyMesh& mesh, std::string& error, bool keepSmallFaces) {
    error = inputFileProblem(path);
    if (!error.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    // Filled in place of the caller's mesh, which stays as it was on any failure.
    PolyMesh out;
    ObjParser parser(out, keepSmallFaces);
    LineReader lines(in);
    std::string_view text;
    for (int64_t number = 1; lines.next(text); ++number) {
        // nextWord does not treat a carriage return as a blank, so "3\r" would be refused as a
        // number.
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
    mesh = std::move(out);
    return true;
}

bool saveObj(const std::string& path, const PolyMesh& mesh) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    // Nine significant digits are enough for a float to read back exactly.
    for (const Vec3& p : mesh.positions) std::fprintf(f, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
    // Runs through the flat index list across all faces, so the counts must not add up to more
    // than the list holds.
    size_t c = 0;
    for (int32_t n : mesh.faceVertCounts) {
        std::fputc('f', f);
        for (int32_t k = 0; k < n; ++k) std::fprintf(f, " %d", mesh.faceVertIndices[c++] + 1);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

}  // namespace vez::tools
