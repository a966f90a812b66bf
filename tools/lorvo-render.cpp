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
    // Splits the text at commas and parses each part on its own, leaving `out` untouched unless
    // the whole text is accepted.
    std::stringstream in(text);
    std::string part;
    float v[3];
    int n = 0;
    while (std::getline(in, part, ',')) {
        // A fourth part is refused here, before it could be written past the end of `v`: "1,2,3,4"
        // fails when n is 3.
        if (n == 3) return false;
        char* end = nullptr;
        v[n] = std::strtof(part.c_str(), &end);
        // The whole part must be one finite number: "2x" stops strtof at the x, and "inf" or "nan"
        // parse but are refused. An empty part, as in "1,,3", needs its own test because strtof
        // then ends on the terminator, just as it does after a good number.
        if (part.empty() || *end || !std::isfinite(v[n])) return false;
        ++n;
    }
    // With `uniform`, "2" becomes (2, 2, 2). Otherwise one or two numbers, or an empty text, fail.
    if (n == 1 && uniform)
        v[1] = v[2] = v[0];
    else if (n != 3)
        return false;
    out = Vec3(v[0], v[1], v[2]);
    return true;
}

// Prints the one-line error and returns exit status 1, so that callers can write `return fail(e)`.
int fail(const SetupError& e) {
    std::fprintf(stderr, "%s\n", e.line("lorvo-render").c_str());
    return 1;
}

// What the command line asks for.
struct Arguments {
    std::string objPath, ptexPath, modulePath, output = "out/default.png";
    // Kept as text until objectTransform parses them, so that a bad value is reported under its
    // option's name with the text as typed.
    std::string rotate = "0,0,0", translate = "0,0,0", scale = "1";
    std::vector<std::string> sets;
    bool noProgress = false, listParams = false;
    bool transformGiven = false;  // --rotate, --translate or --scale
    RenderOptions options;
};

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Binds each option to a field of `a`, which must therefore outlive the parse. The defaults shown
// by --help are read from the fields at this moment, so a default has to be set before this call.
void addOptions(CLI::App& app, Arguments& a) {
    RenderOptions& rs = a.options;
    app.add_option("--obj", a.objPath, "OBJ mesh (default: the Ptex file's own mesh)");
    app.add_option("--ptex", a.ptexPath, "Ptex file to texture the mesh with");
    app.add_option("--set", a.sets, "Plug-in parameter value, name=value (repeatable)");
    app.add_option("--rotate", a.rotate, "Object rotation about x,y,z in degrees")
        ->capture_default_str();
    app.add_option("--translate", a.translate, "Object translation x,y,z")->capture_default_str();
    app.add_option("--scale", a.scale, "Object scale: s or x,y,z")->capture_default_str();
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
    // The bounds are int64_t like the field; the upper one, 2 to the power 40, would not fit an
    // int.
    app.add_option("--texture-memory", rs.textureMemoryMB,
                   "Texture data the plug-in keeps between frames, in MB (0: no limit)")
        ->check(CLI::Range(int64_t(0), int64_t(1) << 40))
        ->capture_default_str();
    app.add_option("--azimuth", rs.azimuth, "Camera orbit angle about the vertical, degrees")
        ->capture_default_str();
    app.add_option("--elevation", rs.elevation, "Camera orbit angle above the horizon, degrees")
        ->check(CLI::Range(-89.0f, 89.0f))
        ->capture_default_str();
    app.add_option("--module", a.modulePath,
                   "Plug-in module (default: the one built beside this tool)");
    app.add_option("-o,--output", a.output, "PNG file to write (- for standard output)")
        ->capture_default_str();
    app.add_flag("--alpha", rs.useAlpha, "Blend over the background by the texture's alpha");
    app.add_flag("--no-progress", a.noProgress, "No progress bar");
    app.add_flag("--list-params", a.listParams,
                 "Print the parameters the plug-in registers (for --set) and exit");
}

// -1 when the tool goes on, else its exit status (after --help or a usage error).
int parseArguments(int argc, char** argv, Arguments& a) {
    CLI::App app{
        "Renders a mesh textured from a Ptex file through the lorvo_VezIziz plug-in.\n"
        "With no --obj and no --ptex it renders the built-in scene."};
    // hardware_concurrency() may return 0 when the count is unknown; at least one thread is needed
    // to render.
    a.options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Replaces the struct's default of 1 sample, and must come before addOptions for --help to
    // show 4.
    a.options.samples = 4;
    addOptions(app, a);
    nameTool(app, "lorvo-render");
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;
    // The bar is drawn on standard error, so it is left out when that is not a terminal, such as
    // when it is redirected to a log.
    a.options.progress = !a.noProgress && isatty(2);
    // Counts what was typed, not what differs from the defaults: "--scale 1" counts as given. The
    // counts are only filled in once the command line has been parsed.
    a.transformGiven = app.count("--rotate") || app.count("--translate") || app.count("--scale");
    return -1;
}

// The object transform that --rotate, --translate and --scale give.
bool objectTransform(const Arguments& a, Transform& transform, SetupError& e) {
    Vec3 r, t, s;
    if (!parseVec3(a.rotate, r, false)) {
        e = {"--rotate", "want x,y,z, got \"" + a.rotate + "\""};
        return false;
    }
    if (!parseVec3(a.translate, t, false)) {
        e = {"--translate", "want x,y,z, got \"" + a.translate + "\""};
        return false;
    }
    // Only the scale may be a single number; rotation and translation need all three.
    if (!parseVec3(a.scale, s, true)) {
        e = {"--scale", "want s or x,y,z, got \"" + a.scale + "\""};
        return false;
    }
    transform = Transform(r, t, s);
    // Rendering also maps hits back from world to object space, so the transform must have an
    // inverse. A scale with a zero component, such as 1,0,1, flattens the object and has none.
    if (!transform.invertible()) {
        e = {"--scale", "the object transform cannot be undone"};
        return false;
    }
    return true;
}

// The --set values as name and value. ptex_file is the same as --ptex and goes there, so that
// the file is checked first.
bool pluginParameters(const std::vector<std::string>& sets, std::string& ptexPath,
                      Parameters& parameters, SetupError& e) {
    for (const std::string& kv : sets) {
        // Splits at the first '=', so a value may hold more of them: "a=b=c" gives name "a" and
        // value "b=c". "=b" is refused for its empty name, while "a=" passes with an empty value.
        size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0) {
            e = {"--set", "want name=value, got \"" + kv + "\""};
            return false;
        }
        const std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (name == "ptex_file") {
            // Naming the same file twice is accepted; two different paths are an error rather than
            // one silently winning.
            if (!ptexPath.empty() && ptexPath != value) {
                e = {"--set ptex_file", "conflicts with --ptex " + ptexPath};
                return false;
            }
            // Writes through to the caller's path, so whatever reads that path has to run after
            // this function.
            ptexPath = value;
            continue;
        }
        parameters.emplace_back(name, value);
    }
    return true;
}

// What the output may not be: the input files and the module (every place it is looked for
// when none is given).
std::vector<std::string> inputFiles(const Arguments& a) {
    // Either path may be empty here, when its option was not given.
    std::vector<std::string> inputs = {a.objPath, a.ptexPath};
    if (a.modulePath.empty()) {
        const std::vector<std::string> modules = defaultModulePaths();
        inputs.insert(inputs.end(), modules.begin(), modules.end());
    } else {
        inputs.push_back(a.modulePath);
    }
    return inputs;
}

// A folder under TMPDIR, removed when this goes.
struct TempDir {
    std::string path;
    // An empty path means no folder was made, and nothing is removed. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

bool makeTempDir(TempDir& dir, SetupError& e) {
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    // Read only to name the offending setting in the error message.
    const char* tmpdir = std::getenv("TMPDIR");
    if (ec) {
        e = {tmpdir ? tmpdir : "TMPDIR", "not a folder for temporary files (set TMPDIR)"};
        return false;
    }
    std::string pattern = (tmp / "lorvo-render-XXXXXX").string();
    // mkdtemp replaces the six X's in place with a unique suffix, which is why `pattern` is a
    // writable string and holds the real path afterwards.
    if (!mkdtemp(pattern.data())) {
        e = {tmp.string(),
             std::string("cannot make a folder for the built-in scene: ") + std::strerror(errno)};
        return false;
    }
    // Set only once the folder exists, so that the destructor removes nothing this process did not
    // create.
    dir.path = pattern;
    return true;
}

// The objects to render: the built-in scene, its files baked into `builtinDir` (with the
// parameters, and the transform after its own when one was given), or the one object the
// command line names.
bool describeObjects(const Arguments& a, const Transform& transform, const Parameters& parameters,
                     TempDir& builtinDir, std::vector<ObjectSpec>& objects, SetupError& e) {
    // Either path alone is enough to select the single object; the built-in scene needs both to be
    // empty.
    if (!a.objPath.empty() || !a.ptexPath.empty()) {
        ObjectSpec o;
        o.objPath = a.objPath;
        o.ptexPath = a.ptexPath;
        o.transform = transform;
        o.parameters = parameters;
        objects.push_back(o);
        return true;
    }
    // The caller owns the folder because the baked files are read later, during the render, and
    // must still be there.
    if (!makeTempDir(builtinDir, e)) return false;
    if (!makeBuiltinScene(builtinDir.path, objects, e)) return false;
    for (ObjectSpec& o : objects)
        o.parameters.insert(o.parameters.end(), parameters.begin(), parameters.end());
    // The object's own placement applies first, then the command line's: with --scale 2, an object
    // its own transform puts at (1, 0, 0) ends up at (2, 0, 0). Without the flag the built-in
    // placements stay as they are.
    if (a.transformGiven)
        for (ObjectSpec& o : objects) o.transform = o.transform.then(transform);
    return true;
}

// The image as a PNG at `output` (standard output for "-"), its folder made first; put in
// place only when whole.
bool writeImage(const std::string& output, const std::vector<std::string>& inputs,
                const Image& image, SetupError& e) {
    std::string problem;
    if (isStandardOutput(output)) {
        if (writePng(output, image, problem)) return true;
        e = {"standard output", problem};
        return false;
    }
    std::filesystem::path out(output);
    std::error_code ec;
    // A bare file name has no parent and needs no folder. `ec` is not examined; a problem is
    // reported by the steps below.
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
    OutputFile file;
    // The order matters: the PNG goes to the staging path and commit runs only after a complete
    // write. The first step that fails stops the chain and leaves its reason in `problem`.
    if (!file.open(output, inputs, problem) || !writePng(file.stagingPath(), image, problem) ||
        !file.commit(problem)) {
        e = {output, problem};
        return false;
    }
    return true;
}

void printSummary(const RenderOptions& rs, const RenderStats& st, const std::string& output) {
    // Guards against dividing by a zero time. The rate is printed in millions: 3,000,000 requests
    // in 2 s show as 1.50M.
    const double rate = st.seconds > 0.0 ? static_cast<double>(st.requests) / st.seconds : 0.0;
    // Beside a picture on standard output, the summary goes to standard error.
    const bool stream = isStandardOutput(output);
    std::fprintf(stream ? stderr : stdout,
                 "%dx%d, %d samples, %d threads, %.2f s, %.2fM shading requests/s: %s\n", rs.width,
                 rs.height, rs.samples, rs.threads, st.seconds, rate / 1e6,
                 stream ? "standard output" : output.c_str());
}

}  // namespace

// Goes from cheap checks to costly work: arguments, image size, transform, parameters and output
// path are all settled before any file is baked or rendered. Each failure returns at once with its
// exit status.
static int run(int argc, char** argv) {
    Arguments args;
    if (const int status = parseArguments(argc, argv, args); status >= 0) return status;
    // Listing needs only the module, so it returns before the size, transform, --set and output
    // options are looked at.
    if (args.listParams) {
        std::string text;
        SetupError e;
        if (!listPluginParameters(args.modulePath, text, e)) return fail(e);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    RenderJob job;
    job.options = args.options;
    job.modulePath = args.modulePath;
    const RenderOptions& rs = job.options;
    if (std::string problem = renderSizeProblem(rs.width, rs.height); !problem.empty())
        return fail(
            {"-W " + std::to_string(rs.width) + " -H " + std::to_string(rs.height), problem});

    SetupError e;
    Transform transform;
    if (!objectTransform(args, transform, e)) return fail(e);
    Parameters parameters;
    // Must precede inputFiles and describeObjects: a ptex_file given through --set lands in
    // args.ptexPath, which both of them read.
    if (!pluginParameters(args.sets, args.ptexPath, parameters, e)) return fail(e);
    // Refused before any work: an output that is an input, a link, a device or a FIFO.
    const std::vector<std::string> inputs = inputFiles(args);
    if (!isStandardOutput(args.output))
        for (const std::string& problem :
             {outputFileProblem(args.output, inputs), extensionProblem(args.output, ".png", "PNG")})
            if (!problem.empty()) return fail({args.output, problem});

    // Declared here so that it outlives the render, which reads the files in it.
    TempDir builtinDir;  // the built-in scene's files, removed on every way out
    if (!describeObjects(args, transform, parameters, builtinDir, job.objects, e)) return fail(e);
    RenderResult result;
    if (!runRenderJob(job, result, e)) return fail(e);
    if (!writeImage(args.output, inputs, result.image, e)) return fail(e);
    printSummary(rs, result.stats, args.output);
    return 0;
}

// Catching here makes sure the stack unwinds, so that run's temporary folder is removed even when
// something throws. bad_alloc comes first because it is itself a std::exception and the second
// handler would take it. Both handlers fall through to exit status 1.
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
