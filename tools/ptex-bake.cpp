// ptex-bake: writes a Ptex file for a mesh with a pattern that shows its faces, or with the
// texels of the mesh's UV-mapped images (--from-image); or gives an existing Ptex file the
// mesh it was painted on (--attach).

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <new>
#include <string>

#include "tools/CommandLine.h"
#include "tools/ErrorLine.h"
#include "tools/InputFile.h"
#include "tools/MeshAttach.h"
#include "tools/MeshFile.h"
#include "tools/OutputFile.h"
#include "tools/PtexBaker.h"
#ifdef VEZ_HAS_OIIO
#include "tools/ImageToPtex.h"
#endif

using namespace vez::tools;

namespace {

int fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "%s\n", errorLine("ptex-bake", file, problem).c_str());
    return 1;
}

// --attach: the file keeps its texels and gains the mesh's metadata.
int attach(const std::string& meshPath, const std::string& ptexPath, bool quiet) {
    std::string error = inputFileProblem(ptexPath);
    if (!error.empty()) return fail(ptexPath, error);
    PolyMesh mesh;
    if (!loadMesh(meshPath, mesh, error)) return fail(meshPath, error);
    AttachResult result;
    if (!attachMesh(mesh, ptexPath, result, error))
        return fail(result.fileProblem ? ptexPath : meshPath, error);
    if (!quiet)
        std::printf("%s: %s the mesh of %s (%d faces, %d vertices)\n", ptexPath.c_str(),
                    result.replaced ? "now carries" : "carries", meshPath.c_str(), mesh.numFaces(),
                    static_cast<int>(mesh.positions.size()));
    return 0;
}

#ifdef VEZ_HAS_OIIO
const char* dataTypeName(Ptex::DataType dt) {
    static const char* const names[] = {"uint8", "uint16", "half", "float"};
    return names[dt];
}

// --from-image: the texels of the faces' images.
int fromImages(const std::string& meshPath, const std::string& outPath,
               const ImageBakeOptions& options, bool quiet) {
    std::vector<std::string> inputs = {meshPath};
    if (!options.image.empty()) inputs.push_back(options.image);
    std::string error = outputFileProblem(outPath, inputs);
    if (error.empty()) error = extensionProblem(outPath, ".ptx", "Ptex");
    if (!error.empty()) return fail(outPath, error);
    PolyMesh mesh;
    MeshUvs uvs;
    if (!loadMesh(meshPath, mesh, error, true, &uvs)) return fail(meshPath, error);
    if (int dropped = removeSmallFaces(mesh, uvs))
        std::fprintf(stderr, "ptex-bake: %s: left out %d faces of fewer than three corners\n",
                     meshPath.c_str(), dropped);
    if (options.image.empty())
        for (const std::string& w : uvs.warnings)
            std::fprintf(stderr, "ptex-bake: %s: %s\n", meshPath.c_str(), w.c_str());
    OutputFile file;
    if (!file.open(outPath, inputs, error)) return fail(outPath, error);
    ImageBakeReport report;
    if (!bakeFromImages(mesh, uvs, options, file.stagingPath(), report, error))
        return fail(report.errorPath == file.stagingPath() ? outPath
                    : report.errorPath.empty()             ? meshPath
                                                           : report.errorPath,
                    error);
    // Images read: none of them may be the output either.
    inputs.insert(inputs.end(), report.images.begin(), report.images.end());
    if (error = outputFileProblem(outPath, inputs); !error.empty()) return fail(outPath, error);
    if (!file.commit(error)) return fail(outPath, error);
    for (const std::string& p : report.problems.lines())
        std::fprintf(stderr, "ptex-bake: %s: %s\n", meshPath.c_str(), p.c_str());
    if (!quiet)
        std::printf(
            "%s: %d Ptex faces (%s, %s, %d channels%s), %lld texels, from %d faces of "
            "%s and %d image%s\n",
            outPath.c_str(), report.ptexFaces,
            options.meshType == Ptex::mt_triangle ? "triangle" : "quad",
            dataTypeName(report.dataType), report.channels,
            report.alphaChannel >= 0 ? ", alpha" : "", static_cast<long long>(report.texels),
            mesh.numFaces(), meshPath.c_str(), static_cast<int>(report.images.size()),
            report.images.size() == 1 ? "" : "s");
    return 0;
}
#endif

}  // namespace

static int run(int argc, char** argv) {
    CLI::App app{
        "Writes a Ptex file for a mesh, with adjacency from the mesh: texels from a pattern, or\n"
        "from the mesh's UV-mapped images (--from-image). With --attach, gives an existing Ptex\n"
        "file the mesh instead."};
    std::string objPath, outPath, type = "quad", dataType = "uint8", patternText = "checker";
    BakeOptions options;
    bool noMesh = false, quiet = false, attachMode = false;
    app.add_option("mesh", objPath, "Mesh file to bake for (OBJ, or glTF, PLY, FBX, ... )")
        ->required();
    app.add_option("output", outPath, "Ptex file to write (.ptx); with --attach, the file to edit")
        ->required();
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
    CLI::Option* attachFlag = app.add_flag(
        "--attach", attachMode,
        "Append the mesh's metadata to the existing Ptex file 'output' (its texels are kept), "
        "after checking that the mesh fits it");
#ifdef VEZ_HAS_OIIO
    ImageBakeOptions imageOptions;
    std::string wrapText;
    bool fromImage = false;
    CLI::Option* fromImageFlag = app.add_flag(
        "--from-image", fromImage,
        "Texels from the mesh's UV-mapped images (each material's map_Kd, or --image)");
    std::vector<CLI::Option*> imageOnly = {
        app.add_option("--image", imageOptions.image, "Image for every face (with --from-image)"),
        app.add_option("--wrap", wrapText,
                       "How the images repeat past their edges: clamp, periodic, mirror or black "
                       "(default: each material's own; UVs outside [0, 1] are an error without)")
            ->check(CLI::IsMember({"clamp", "periodic", "mirror", "black"})),
        app.add_option("--density-scale", imageOptions.densityScale,
                       "Texels per image pixel (with --from-image)")
            ->check(CLI::PositiveNumber)
            ->capture_default_str(),
        app.add_option("--threads", imageOptions.threads, "Threads (default: one per core)")
            ->check(CLI::Range(1, 256))};
    for (CLI::Option* o : imageOnly) o->needs(fromImageFlag);
    for (const char* name : {"--data", "--channels", "--alpha", "--density", "--pattern"})
        fromImageFlag->excludes(app.get_option(name));
    attachFlag->excludes(fromImageFlag);
#else
    bool fromImage = false;
    app.add_flag("--from-image", fromImage, "Not in this build (it needs OpenImageIO)");
#endif
    for (const char* name : {"--data", "--channels", "--alpha", "--density", "--pattern",
                             "--no-mesh", "--type", "--max-res"})
        attachFlag->excludes(app.get_option(name));
    nameTool(app, "ptex-bake");
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;

    const std::map<std::string, Ptex::DataType> dataTypes = {{"uint8", Ptex::dt_uint8},
                                                             {"uint16", Ptex::dt_uint16},
                                                             {"half", Ptex::dt_half},
                                                             {"float", Ptex::dt_float}};
    options.meshType = type == "triangle" ? Ptex::mt_triangle : Ptex::mt_quad;
    options.dataType = dataTypes.at(dataType);
    parsePattern(patternText, options.pattern);
    options.writeMesh = !noMesh;
    if (attachMode) return attach(objPath, outPath, quiet);
#ifdef VEZ_HAS_OIIO
    if (fromImage) {
        imageOptions.meshType = options.meshType;
        imageOptions.maxLog2 = options.maxLog2;
        imageOptions.writeMesh = options.writeMesh;
        if (!wrapText.empty()) parseWrapMode(wrapText, imageOptions.wrap);
        if (isStandardOutput(outPath))
            return fail(outPath, "a Ptex file cannot go to standard output (give a file name)");
        return fromImages(objPath, outPath, imageOptions, quiet);
    }
#else
    if (fromImage) return fail("--from-image", "this build has no OpenImageIO to read images with");
#endif

    if (options.alphaChannel < -1 || options.alphaChannel >= options.channels) {
        std::fprintf(stderr, "ptex-bake: --alpha: %d is not -1 or one of the %d channels\n",
                     options.alphaChannel, options.channels);
        return 1;
    }

    // A Ptex file is not written front to back, so there is no stream of it.
    if (isStandardOutput(outPath))
        return fail(outPath, "a Ptex file cannot go to standard output (give a file name)");
    std::string error = outputFileProblem(outPath, {objPath});
    if (error.empty()) error = extensionProblem(outPath, ".ptx", "Ptex");
    if (!error.empty()) return fail(outPath, error);
    PolyMesh mesh;
    if (!loadMesh(objPath, mesh, error, true)) return fail(objPath, error);
    if (int dropped = removeSmallFaces(mesh))
        std::fprintf(stderr, "ptex-bake: %s: left out %d faces of fewer than three corners\n",
                     objPath.c_str(), dropped);
    OutputFile file;
    if (!file.open(outPath, {objPath}, error)) return fail(outPath, error);
    BakeReport report;
    if (!bakePtex(mesh, options, file.stagingPath(), report, error))
        return fail(report.writeFailed ? outPath : objPath, error);
    if (!file.commit(error)) return fail(outPath, error);
    for (const std::string& p : report.problems.lines())
        std::fprintf(stderr, "ptex-bake: %s: %s\n", objPath.c_str(), p.c_str());
    if (!quiet)
        std::printf("%s: %d Ptex faces (%s), %lld texels, from %d faces of %s%s\n", outPath.c_str(),
                    report.ptexFaces, type.c_str(), static_cast<long long>(report.texels),
                    mesh.numFaces(), objPath.c_str(),
                    report.problems.empty() ? "" : " (some edges left open)");
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ptex-bake: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptex-bake: %s\n", e.what());
    }
    return 1;
}
