// lorvo-render: a small host renderer that textures meshes through the plug-in library.

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "tools/CommandLine.h"
#include "tools/Image.h"
#include "tools/OutputFile.h"
#include "tools/PluginModule.h"
#include "tools/SceneSetup.h"

using namespace vez::tools;

namespace {

// "x,y,z" or, when `uniform` allows it, a single number for all three.
bool parseVec3(const std::string& text, Vec3& out, bool uniform) {
    std::stringstream in(text);
    std::string part;
    float v[3];
    int n = 0;
    while (std::getline(in, part, ',')) {
        if (n == 3) return false;
        char* end = nullptr;
        v[n] = std::strtof(part.c_str(), &end);
        if (part.empty() || *end || !std::isfinite(v[n])) return false;
        ++n;
    }
    if (n == 1 && uniform)
        v[1] = v[2] = v[0];
    else if (n != 3)
        return false;
    out = Vec3(v[0], v[1], v[2]);
    return true;
}

int fail(const SetupError& e) {
    std::fprintf(stderr, "%s\n", e.line("lorvo-render").c_str());
    return 1;
}

}  // namespace

static int run(int argc, char** argv) {
    CLI::App app{
        "Renders a mesh textured from a Ptex file through the lorvo_VezIziz plug-in.\n"
        "With no --mesh and no --ptex it renders the built-in scene."};
    std::string objPath, ptexPath, modulePath, output = "out/default.png";
    std::string rotate = "0,0,0", translate = "0,0,0", scale = "1";
    std::vector<std::string> sets;
    RenderJob job;
    RenderOptions& rs = job.options;
    rs.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    rs.samples = 4;
    bool noProgress = false, listParams = false;
    app.add_option("--mesh,--obj", objPath,
                   "Mesh file: OBJ, or glTF, PLY, FBX, ... (default: the Ptex file's own mesh)");
    app.add_option("--ptex", ptexPath, "Ptex file to texture the mesh with");
    app.add_option("--set", sets, "Plug-in parameter value, name=value (repeatable)");
    app.add_option("--rotate", rotate, "Object rotation about x,y,z in degrees")
        ->capture_default_str();
    app.add_option("--translate", translate, "Object translation x,y,z")->capture_default_str();
    app.add_option("--scale", scale, "Object scale: s or x,y,z")->capture_default_str();
    app.add_option("-W,--width", rs.width, "Image width")
        ->check(CLI::Range(1, 16384))
        ->capture_default_str();
    app.add_option("-H,--height", rs.height, "Image height")
        ->check(CLI::Range(1, 16384))
        ->capture_default_str();
    app.add_option("-s,--spp", rs.samples, "Samples per pixel")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("-t,--threads", rs.threads, "Render threads (default: every core)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--texture-memory", rs.textureMemoryMB,
                   "Texture data the plug-in keeps between frames, in MB (0: no limit)")
        ->check(CLI::Range(int64_t(0), int64_t(1) << 40))
        ->capture_default_str();
    app.add_option("--azimuth", rs.azimuth, "Camera orbit angle about the vertical, degrees")
        ->capture_default_str();
    app.add_option("--elevation", rs.elevation, "Camera orbit angle above the horizon, degrees")
        ->check(CLI::Range(-89.0f, 89.0f))
        ->capture_default_str();
    app.add_option("--module", modulePath,
                   "Plug-in module (default: the one built beside this tool)");
    app.add_option("-o,--output", output, "PNG file to write (- for standard output)")
        ->capture_default_str();
    app.add_flag("--alpha", rs.useAlpha, "Blend over the background by the texture's alpha");
    app.add_flag("--no-progress", noProgress, "No progress bar");
    app.add_flag("--list-params", listParams,
                 "Print the parameters the plug-in registers (for --set) and exit");
    nameTool(app, "lorvo-render");
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;
    if (listParams) {
        std::string text;
        SetupError e;
        if (!listPluginParameters(modulePath, text, e)) return fail(e);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    rs.progress = !noProgress && isatty(2);
    job.modulePath = modulePath;
    if (std::string problem = renderSizeProblem(rs.width, rs.height); !problem.empty())
        return fail(
            {"-W " + std::to_string(rs.width) + " -H " + std::to_string(rs.height), problem});

    Vec3 r, t, s;
    if (!parseVec3(rotate, r, false))
        return fail({"--rotate", "want x,y,z, got \"" + rotate + "\""});
    if (!parseVec3(translate, t, false))
        return fail({"--translate", "want x,y,z, got \"" + translate + "\""});
    if (!parseVec3(scale, s, true))
        return fail({"--scale", "want s or x,y,z, got \"" + scale + "\""});
    Transform transform(r, t, s);
    if (!transform.invertible()) return fail({"--scale", "the object transform cannot be undone"});
    std::vector<std::pair<std::string, std::string>> parameters;
    for (const std::string& kv : sets) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0)
            return fail({"--set", "want name=value, got \"" + kv + "\""});
        const std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (name == "ptex_file") {  // the same as --ptex, so that the file is checked first
            if (!ptexPath.empty() && ptexPath != value)
                return fail({"--set ptex_file", "conflicts with --ptex " + ptexPath});
            ptexPath = value;
            continue;
        }
        parameters.emplace_back(name, value);
    }

    // Refused before any work: an output that is an input, a link, a device or a FIFO.
    std::vector<std::string> inputs = {objPath, ptexPath};
    if (modulePath.empty()) {
        const std::vector<std::string> modules = defaultModulePaths();
        inputs.insert(inputs.end(), modules.begin(), modules.end());
    } else {
        inputs.push_back(modulePath);
    }
    const bool stream = isStandardOutput(output);
    if (!stream)
        for (const std::string& problem :
             {outputFileProblem(output, inputs), extensionProblem(output, ".png", "PNG")})
            if (!problem.empty()) return fail({output, problem});

    // The built-in scene's baked files live in a directory under TMPDIR, removed on every way
    // out.
    struct TempDir {
        std::string path;
        ~TempDir() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } builtinDir;
    if (objPath.empty() && ptexPath.empty()) {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        const char* tmpdir = std::getenv("TMPDIR");
        if (ec)
            return fail(
                {tmpdir ? tmpdir : "TMPDIR", "not a folder for temporary files (set TMPDIR)"});
        std::string pattern = (tmp / "lorvo-render-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return fail({tmp.string(), std::string("cannot make a folder for the built-in "
                                                   "scene: ") +
                                           std::strerror(errno)});
        builtinDir.path = pattern;
        SetupError e;
        if (!makeBuiltinScene(builtinDir.path, job.objects, e)) return fail(e);
        for (ObjectSpec& o : job.objects)
            o.parameters.insert(o.parameters.end(), parameters.begin(), parameters.end());
        if (app.count("--rotate") || app.count("--translate") || app.count("--scale"))
            for (ObjectSpec& o : job.objects) o.transform = o.transform.then(transform);
    } else {
        ObjectSpec o;
        o.objPath = objPath;
        o.ptexPath = ptexPath;
        o.transform = transform;
        o.parameters = parameters;
        job.objects.push_back(o);
    }

    RenderResult result;
    SetupError e;
    bool ok = runRenderJob(job, result, e);
    if (!ok) return fail(e);

    std::string problem;
    if (stream) {
        if (!writePng(output, result.image, problem)) return fail({"standard output", problem});
    } else {
        std::filesystem::path out(output);
        std::error_code ec;
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
        OutputFile file;
        if (!file.open(output, inputs, problem) ||
            !writePng(file.stagingPath(), result.image, problem) || !file.commit(problem))
            return fail({output, problem});
    }

    const RenderStats& st = result.stats;
    const double rate = st.seconds > 0.0 ? static_cast<double>(st.requests) / st.seconds : 0.0;
    // Beside a picture on standard output, the summary goes to standard error.
    std::fprintf(stream ? stderr : stdout,
                 "%dx%d, %d samples, %d threads, %.2f s, %.2fM shading requests/s: %s\n", rs.width,
                 rs.height, rs.samples, rs.threads, st.seconds, rate / 1e6,
                 stream ? "standard output" : output.c_str());
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lorvo-render: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvo-render: %s\n", e.what());
    }
    return 1;
}
