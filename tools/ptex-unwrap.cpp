// ptex-unwrap: a UV-mapped image from a Ptex file and the mesh it belongs to, in any format
// OpenImageIO writes.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "tools/CommandLine.h"
#include "tools/ErrorLine.h"
#include "tools/InputFile.h"
#include "tools/MeshFile.h"
#include "tools/OutputFile.h"
#include "tools/PtexToImage.h"
#include "tools/Quoting.h"

using namespace vez::tools;

namespace {

// The first argument can also be an option name such as "--size", which then takes the place of
// the file in the message.
int fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "%s\n", errorLine("ptex-unwrap", file, problem).c_str());
    return 1;
}

// "1024" or "2048x1024".
bool parseSize(const std::string& text, int& width, int& height) {
    // For "2048x1024" the first number must stop exactly at the x, index 4, and the second is read
    // from the character after it. "20 x10" is refused because strtol stops at the space.
    const size_t x = text.find('x');
    char* end = nullptr;
    const long w = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    // A single number gives a square image.
    long h = w;
    if (x != std::string::npos) {
        if (end != text.c_str() + x) return false;
        const char* rest = text.c_str() + x + 1;
        h = std::strtol(rest, &end, 10);
        if (end == rest) return false;
    }
    // In both forms end now stands after the last number, so one test catches trailing text. The
    // limits are applied to the long values, before the casts, so a number too large for an int
    // cannot wrap into range.
    if (*end != 0 || w < 1 || h < 1 || w > 32768 || h > 32768) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// "r,g,b[,a]" or "transparent".
bool parseFill(const std::string& text, std::vector<float>& fill) {
    // "transparent" leaves the list empty, and it is the only accepted text that does: a colour
    // must have one to four values.
    fill.clear();
    if (text == "transparent") return true;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        const float v = std::strtof(part.c_str(), &end);
        // Refuses an empty part, as in "1,,0", text after the number, as in "0.5x", and the
        // infinities and NaN that strtof would accept.
        if (part.empty() || *end || !std::isfinite(v)) return false;
        fill.push_back(v);
    }
    return !fill.empty() && fill.size() <= 4;
}

// The report may list fewer pairs than it counted. With 3 pairs listed out of 10, the line names
// those 3 and ends in ", ... (10 pairs)"; when all are listed, no total is added.
std::string overlapLine(const UnwrapReport& report) {
    std::string line = "overlapping UVs (mirrored or stacked faces), the later face drawn wins: ";
    for (size_t i = 0; i < report.overlaps.size(); ++i)
        line += (i ? ", " : "") + std::string("faces ") + std::to_string(report.overlaps[i].first) +
                " and " + std::to_string(report.overlaps[i].second);
    if (report.overlapPairs > static_cast<int64_t>(report.overlaps.size()))
        line += ", ... (" + std::to_string(report.overlapPairs) + " pairs)";
    return line;
}

}  // namespace

// Options and the output name are checked first, then the mesh, then the Ptex file against the
// mesh. The image is drawn wholly in memory before the output is opened, so a failed draw leaves
// no output behind.
static int run(int argc, char** argv) {
    CLI::App app{
        "Draws a Ptex file into a UV-mapped image: every pixel of a face's UVs is filtered from\n"
        "the Ptex face it shows, with a gutter of dilated pixels around the faces."};
    std::string meshPath, ptexPath, outPath, sizeText = "1024", filterText = "box",
                                             fillText = "transparent", material;
    UnwrapOptions options;
    bool quiet = false;
    app.add_option("mesh", meshPath, "Mesh with UVs (OBJ, or glTF, PLY, FBX, ...)")->required();
    app.add_option("ptex", ptexPath, "Ptex file of that mesh")->required();
    app.add_option("output", outPath, "Image to write (.png, .exr, .tif, .jpg, ...)")->required();
    app.add_option("--size", sizeText, "Image size: N or WxH")->capture_default_str();
    // The one list of filters: the accepted names are taken from its keys, so the lookup after
    // parsing cannot miss and a new filter needs adding only here.
    const std::map<std::string, Ptex::PtexFilter::FilterType> filters = {
        {"point", Ptex::PtexFilter::f_point},
        {"bilinear", Ptex::PtexFilter::f_bilinear},
        {"box", Ptex::PtexFilter::f_box},
        {"gaussian", Ptex::PtexFilter::f_gaussian},
        {"bicubic", Ptex::PtexFilter::f_bicubic},
        {"bspline", Ptex::PtexFilter::f_bspline},
        {"catmullrom", Ptex::PtexFilter::f_catmullrom},
        {"mitchell", Ptex::PtexFilter::f_mitchell}};
    std::vector<std::string> filterNames;
    for (const auto& f : filters) filterNames.push_back(f.first);
    app.add_option("--filter", filterText, "Ptex filter")
        ->check(CLI::IsMember(filterNames))
        ->capture_default_str();
    app.add_option("--gutter", options.gutter, "Pixels of dilation around the faces")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str();
    app.add_option("--fill", fillText,
                   "The rest of the image: transparent, or a colour r,g,b[,a] (0 to 1)")
        ->capture_default_str();
    app.add_option("--material", material, "Only the faces of this material");
    app.add_option("--threads", options.threads, "Threads (default: one per core)")
        ->check(CLI::Range(1, 256));
    app.add_flag("-q,--quiet", quiet, "Print only errors");
    nameTool(app, "ptex-unwrap");
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;

    if (!parseSize(sizeText, options.width, options.height))
        return fail("--size", "want N or WxH (1 to 32768), got " + quotedText(sizeText));
    if (!parseFill(fillText, options.fill))
        return fail("--fill", "want transparent or r,g,b[,a], got " + quotedText(fillText));
    options.filter = filters.at(filterText);

    if (isStandardOutput(outPath))
        return fail(outPath, "the image cannot go to standard output (give a file name)");
    bool formatAlpha = false;
    // Both inputs are passed so that the output can be compared with them. The format check runs
    // only if that found nothing, and it also fills formatAlpha, which must be set before it is
    // copied into the options.
    std::string error = outputFileProblem(outPath, {meshPath, ptexPath});
    if (error.empty()) error = imageFormatProblem(outPath, formatAlpha);
    if (!error.empty()) return fail(outPath, error);
    options.addAlpha = formatAlpha;

    PolyMesh mesh;
    MeshUvs uvs;
    if (!loadMesh(meshPath, mesh, error, false, &uvs)) return fail(meshPath, error);
    if (uvs.numUvs() == 0) return fail(meshPath, "the mesh has no texture coordinates (UVs)");
    if (!material.empty()) {
        // The name is turned into its index in uvs.materials, the number that faceMaterials holds
        // for each face. The first material with that name is used.
        auto it = std::find_if(uvs.materials.begin(), uvs.materials.end(),
                               [&](const UvMaterial& m) { return m.name == material; });
        if (it == uvs.materials.end())
            return fail(meshPath, "no material " + quotedText(material) + " in the mesh");
        options.material = static_cast<int>(it - uvs.materials.begin());
    }
    // starts gives the position of each face's first corner in the flat corner list. After a face
    // of 4 corners, face 1 starts at 4, so its corner 2 is entry 6.
    const std::vector<int> starts = mesh.faceStarts();
    for (int f = 0; f < mesh.numFaces(); ++f) {
        // Faces outside the chosen material are not looked at, so they may lack UVs. A negative
        // options.material means that no material was chosen.
        if (options.material >= 0 && uvs.faceMaterials[f] != options.material) continue;
        for (int k = 0; k < mesh.faceVertCounts[f]; ++k)
            if (uvs.cornerUvs[starts[f] + k] < 0)
                return fail(meshPath, "face " + std::to_string(f) +
                                          " has no texture coordinates (UVs) at every corner");
    }

    error = inputFileProblem(ptexPath);
    if (!error.empty()) return fail(ptexPath, error);
    Ptex::String ptexError;
    // Premultiplied, so that colours are filtered by their alpha (the image format's writer
    // takes them apart again where it stores them so).
    PtexPtr<PtexTexture> texture(PtexTexture::open(ptexPath.c_str(), ptexError, true));
    if (!texture) return fail(ptexPath, ptexError.c_str());
    // Face type and face count are compared before drawing, since the two files are matched face
    // by face. The mesh is named as the culprit, with the Ptex file in brackets.
    error = meshFitsTexture(mesh, texture->meshType(), texture->numFaces());
    if (!error.empty()) return fail(meshPath, error + " (" + ptexPath + ")");

    UnwrapImage image;
    UnwrapReport report;
    if (!unwrapPtex(mesh, uvs, *texture, options, image, report, error))
        return fail(ptexPath, error);
    // Overlaps are only reported; the image is still written and the status stays 0.
    if (report.overlapPairs > 0)
        std::fprintf(stderr, "ptex-unwrap: %s: %s\n", meshPath.c_str(),
                     overlapLine(report).c_str());

    OutputFile file;
    // The order matters and || keeps it: each step runs only if the one before succeeded, so
    // commit never sees a file that was not fully written. All three put their reason in the same
    // error string.
    if (!file.open(outPath, {meshPath, ptexPath}, error) ||
        !writeUnwrapImage(file.stagingPath(), outPath, image, error) || !file.commit(error))
        return fail(outPath, error);
    if (!quiet)
        std::printf("%s: %dx%d, %d channels, %lld pixels of faces, from %s and %s\n",
                    outPath.c_str(), image.width, image.height, image.channels,
                    static_cast<long long>(report.covered), ptexPath.c_str(), meshPath.c_str());
    return 0;
}

// Turns an exception into a message and status 1. Running out of memory is caught ahead of
// std::exception, its base class, which would otherwise take it.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ptex-unwrap: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptex-unwrap: %s\n", e.what());
    }
    return 1;
}
