// ptex-bake: writes a Ptex file for an OBJ mesh with a pattern that shows its faces.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <new>
#include <string>

#include "tools/CommandLine.h"
#include "tools/ErrorLine.h"
#include "tools/ObjMesh.h"
#include "tools/OutputFile.h"
#include "tools/PtexBaker.h"

using namespace vez::tools;

// Checks run from cheap to costly: options first, then the output name, then the mesh, so that a
// bad argument is reported before any geometry is read. The bake goes to a staging path, and the
// output is put in place only after it succeeds. Returns 0 when the file was written, 1 for a
// failure found here, or the status parseCommandLine gives.
static int run(int argc, char** argv) {
    CLI::App app{"Writes a Ptex file for an OBJ mesh, with adjacency from the mesh."};
    std::string objPath, outPath, type = "quad", dataType = "uint8", patternText = "checker";
    BakeOptions options;
    bool noMesh = false, quiet = false;
    app.add_option("mesh", objPath, "OBJ file to bake for")->required();
    app.add_option("output", outPath, "Ptex file to write (.ptx)")->required();
    app.add_option("--type", type, "Mesh type: quad (polygons) or triangle (triangles only)")
        ->check(CLI::IsMember({"quad", "triangle"}))
        ->capture_default_str();
    app.add_option("--data", dataType, "Data type: uint8, uint16, half or float")
        ->check(CLI::IsMember({"uint8", "uint16", "half", "float"}))
        ->capture_default_str();
    app.add_option("--channels", options.channels, "Channel count")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--alpha", options.alphaChannel, "Alpha channel index, -1 for none")
        ->capture_default_str();
    app.add_option("--density", options.density, "Texels per unit length")
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string tells CLI11 that the value is accepted. "5x" fails because end
                // stops at the x, and "x" fails because end never moves. NaN fails d > 0, since
                // each comparison with it is false, and the upper bound also shuts out infinity,
                // which strtod can parse.
                char* end = nullptr;
                const double d = std::strtod(text.c_str(), &end);
                return end != text.c_str() && *end == 0 && d > 0 && d < 1e30
                           ? std::string()
                           : text + " is not a positive number";
            },
            "POSITIVE"))
        ->capture_default_str();
    app.add_option("--max-res", options.maxLog2, "Largest face side as log2 of texels")
        ->check(CLI::Range(0, 12))
        ->capture_default_str();
    app.add_option("--pattern", patternText, "Texel pattern")
        ->check(CLI::IsMember(patternNames()))
        ->capture_default_str();
    app.add_flag("--no-mesh", noMesh, "Do not store the mesh in the file's metadata");
    app.add_flag("-q,--quiet", quiet, "Print only errors");
    nameTool(app, "ptex-bake");
    // A negative status means carry on; zero or above is an exit status to hand straight back.
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;

    const std::map<std::string, Ptex::DataType> dataTypes = {{"uint8", Ptex::dt_uint8},
                                                             {"uint16", Ptex::dt_uint16},
                                                             {"half", Ptex::dt_half},
                                                             {"float", Ptex::dt_float}};
    options.meshType = type == "triangle" ? Ptex::mt_triangle : Ptex::mt_quad;
    // at() finds its key because the option's check admits just these four names. A new data type
    // has to be added to that check and to this map.
    options.dataType = dataTypes.at(dataType);
    parsePattern(patternText, options.pattern);
    options.writeMesh = !noMesh;

    // This needs two options at once, so it waits until both are parsed. With 3 channels, -1, 0, 1
    // and 2 pass, while 3 is refused.
    if (options.alphaChannel < -1 || options.alphaChannel >= options.channels) {
        std::fprintf(stderr, "ptex-bake: --alpha: %d is not -1 or one of the %d channels\n",
                     options.alphaChannel, options.channels);
        return 1;
    }

    // Returns the exit status, so that a caller can report and leave in one statement.
    auto fail = [](const std::string& file, const std::string& problem) {
        std::fprintf(stderr, "%s\n", errorLine("ptex-bake", file, problem).c_str());
        return 1;
    };
    // A Ptex file is not written front to back, so there is no stream of it.
    if (isStandardOutput(outPath))
        return fail(outPath, "a Ptex file cannot go to standard output (give a file name)");
    // The mesh path is passed along so that the output can be compared with the input. The
    // extension is looked at only if nothing was wrong before, which keeps the first problem as
    // the one reported.
    std::string error = outputFileProblem(outPath, {objPath});
    if (error.empty()) error = extensionProblem(outPath, ".ptx", "Ptex");
    if (!error.empty()) return fail(outPath, error);
    PolyMesh mesh;
    if (!loadObj(objPath, mesh, error, true)) return fail(objPath, error);
    // This changes the mesh itself, so the bake and the face count in the final line both see what
    // is left after it.
    if (int dropped = removeSmallFaces(mesh))
        std::fprintf(stderr, "ptex-bake: %s: left out %d faces of fewer than three corners\n",
                     objPath.c_str(), dropped);
    OutputFile file;
    if (!file.open(outPath, {objPath}, error)) return fail(outPath, error);
    BakeReport report;
    // The message names the file at fault: the output when writing failed, otherwise the mesh.
    // Returning here skips commit, so the staged file is not put in place.
    if (!bakePtex(mesh, options, file.stagingPath(), report, error))
        return fail(report.writeFailed ? outPath : objPath, error);
    if (!file.commit(error)) return fail(outPath, error);
    // These problems do not fail the run: the file is already in place and the status stays 0.
    for (const std::string& p : report.problems.lines())
        std::fprintf(stderr, "ptex-bake: %s: %s\n", objPath.c_str(), p.c_str());
    // Quiet mode drops only this summary on standard output; the notes above go to standard error
    // either way.
    if (!quiet)
        std::printf("%s: %d Ptex faces (%s), %lld texels, from %d faces of %s%s\n", outPath.c_str(),
                    report.ptexFaces, type.c_str(), static_cast<long long>(report.texels),
                    mesh.numFaces(), objPath.c_str(),
                    report.problems.empty() ? "" : " (some edges left open)");
    return 0;
}

int main(int argc, char** argv) {
    // bad_alloc derives from std::exception, so it has to be caught first to get its own message.
    // Both handlers fall through to the status 1 below.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ptex-bake: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptex-bake: %s\n", e.what());
    }
    return 1;
}
