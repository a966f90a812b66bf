// ptex-info FILE... [--faces [A-B]] [--full] [--json]: what Ptex files hold.
// ptex-info FILE... --check [--json]: whether their adjacency and mesh metadata hold together.
// ptex-info FILE --atlas OUT.png [--tile N] [--columns N] [--faces A-B] [--labels]: its faces.
// ptex-info FILE --face N --png OUT.png [--level L]: one face.
// "-" as OUT writes the PNG to standard output.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "tools/CommandLine.h"
#include "tools/ErrorLine.h"
#include "tools/FaceAtlas.h"
#include "tools/InfoReport.h"
#include "tools/JsonWriter.h"
#include "tools/OutputFile.h"
#include "tools/PtexFiles.h"
#include "tools/Quoting.h"
#include "tools/TextureSource.h"

using namespace vez::tools;

namespace {

// "A-B" or "A": a range of face ids, both ends included.
bool parseRange(const std::string& text, int& first, int& last) {
    // The lambda leaves end just past the digits it read, and the later tests depend on that. For
    // "3-7", first becomes 3 with end on the dash, then last becomes 7 with end on the terminator.
    // "5" gives 5 to 5, and "7-3" fails the final comparison.
    const char* s = text.c_str();
    char* end = nullptr;
    auto number = [&](const char* p, int& out) {
        // strtol would skip leading spaces and take a sign, so the first character must be a
        // digit. This is what refuses "3--4".
        if (*p < '0' || *p > '9') return false;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        const long v = strtol(p, &end, 10);
        // Where long has 64 bits, a number such as 3000000000 parses without error and would not
        // fit the int, hence the second test.
        if (errno || v > INT32_MAX) return false;
        out = int(v);
        return true;
    };
    if (!number(s, first)) return false;
    if (*end == 0) {
        last = first;
        return true;
    }
    return *end == '-' && number(end + 1, last) && *end == 0 && first <= last;
}

// Looser than parseRange on purpose of deciding one thing: whether an argument after --faces
// belongs to it. "3-" counts as a range here and is refused later with a message, while "12.ptx"
// has other characters and stays a file name.
bool looksLikeRange(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9' &&
           s.find_first_not_of("0123456789-") == std::string::npos;
}

// The returned 1 is for callers that end the tool; printReports ignores it and uses this just to
// print a line.
int fail(const std::string& what, const std::string& problem) {
    fprintf(stderr, "%s\n", errorLine("ptex-info", what, problem).c_str());
    return 1;
}

// With the error_code overload a failed lookup does not throw but gives false, so an output that
// does not exist yet counts as a different file. Two spellings of a path, or a link to the file,
// still compare as the same.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// One line per kind of face that was not drawn from the file; true when there was none.
bool reportFaces(const std::string& path, const DrawReport& r) {
    if (r.damaged.count > 0)
        fprintf(stderr, "ptex-info: %s: %d %s unreadable, drawn as zeros in red frames (%s)\n",
                path.c_str(), r.damaged.count, r.damaged.count == 1 ? "face" : "faces",
                r.damaged.text().c_str());
    if (r.skipped.count > 0)
        fprintf(stderr, "ptex-info: %s: %d %s not read after %d unreadable ones (%s)\n",
                path.c_str(), r.skipped.count, r.skipped.count == 1 ? "face" : "faces",
                r.damaged.count, r.skipped.text().c_str());
    // The picture is already in place by now, so this result affects just the exit status.
    return r.damaged.count == 0 && r.skipped.count == 0;
}

// Filled by run and then only read, so the same choices apply to each file. facesText keeps the
// range as typed for error messages, while first and last hold its parsed form.
struct Request {
    std::vector<std::string> paths;
    bool listFaces = false, full = false, json = false, check = false;
    std::string facesText;
    int first = 0, last = -1;  // last -1: the file's last face
};

// What one file holds, or why it could not be said: the problems are in its errors.
InfoReport reportFile(const std::string& path, const Request& q) {
    PtexFiles& files = ptexFiles(false);
    InfoReport failed;
    failed.path = path;
    std::string error;
    PtexPtr<PtexTexture> t(files.open(path, error));
    if (!t) {
        // The path is taken out because printReports puts it in front of each error again.
        failed.errors.push_back(withoutPath(error, path));
        return failed;
    }
    if (q.check) return checkFile(*t, path, files.messages());
    // The face count is known only once the file is open, so the range is tested here for each
    // file. With 6 faces the highest valid id is 5. Testing last is enough because parseRange
    // guarantees first <= last, and the default of -1 never trips it.
    if (q.last >= t->numFaces()) {
        // The returned warnings are dropped on purpose of leaving the range error as the only
        // thing this report says.
        files.messages().takeWarnings();
        failed.errors.push_back("--faces " + q.facesText + ": the file has " +
                                faceCountText(t->numFaces()));
        return failed;
    }
    const int last = q.last < 0 ? t->numFaces() - 1 : q.last;
    return describeFile(*t, path, files.messages(), q.listFaces, q.first, last);
}

// The text of each file on standard output (a blank line between files), its warnings and
// errors on standard error. False when any file has an error or a problem.
bool printReports(const std::vector<InfoReport>& reports, const Request& q) {
    bool ok = true, first = true;
    for (const InfoReport& r : reports) {
        for (const std::string& w : r.warnings) fail(r.path, w);
        if (r.described && !q.json) {
            // The flag follows what was printed, not the position in the list, so a leading file
            // that failed to open does not cause a blank line at the top.
            fputs(first ? "" : "\n", stdout);
            fputs(infoText(r, q.full).c_str(), stdout);
            first = false;
        }
        if (r.checked && !q.json) fputs(checkText(r).c_str(), stdout);
        for (const std::string& e : r.errors) fail(r.path, e);
        // Warnings are printed but do not count: only errors and adjacency or metadata problems
        // make the result false.
        ok = ok && r.errors.empty() && r.problems.empty();
    }
    if (q.json) {
        JsonWriter json;
        // One file gives a bare value and several give an array, so a reader of the JSON must
        // expect both shapes. Files that failed are written too, and the two conditions must stay
        // the same to keep the brackets paired.
        if (reports.size() != 1) json.beginArray();
        for (const InfoReport& r : reports) writeInfoJson(r, json);
        if (reports.size() != 1) json.endArray();
        fputs(json.text().c_str(), stdout);
    }
    return ok;
}

// --atlas or --face: the picture of one file; "-" is standard output.
int drawPicture(const std::string& path, const std::string& out, AtlasOptions atlas, int face,
                int level, float exposure) {
    TextureSource source;
    std::string error;
    // The source is opened before the output, so an unreadable Ptex file ends the run with nothing
    // staged.
    if (!source.open(path, error)) return fail(path, error);
    // Written beside the output and put in place only when complete; "-" is a stream.
    const bool stream = isStandardOutput(out);
    OutputFile file;
    if (!stream && !file.open(out, {path}, error)) return fail(out, error);
    const std::string& target = stream ? out : file.stagingPath();
    DrawReport report;
    // A negative face selects the atlas, and level then plays no part.
    const bool ok = face < 0 ? writeFaceAtlas(source, atlas, target, report, error)
                             : writeFacePng(source, face, level, exposure, target, report, error);
    if (!ok) {
        // A message may begin with the staging path, which means nothing to the user, so that
        // prefix is swapped for the name they gave. For a stream, "-: failed" becomes "standard
        // output: failed".
        if (error.compare(0, target.size(), target) == 0)
            error = (stream ? "standard output" : out) + error.substr(target.size());
        fprintf(stderr, "ptex-info: %s\n", error.c_str());
        return 1;
    }
    // Commit comes before the face report: a picture with unreadable faces is still delivered,
    // though the status is then 1.
    if (!stream && !file.commit(error)) return fail(out, error);
    return reportFaces(path, report) ? 0 : 1;
}

}  // namespace

// Handles three jobs: drawing, checking and describing. Option rules that CLI11 can express are
// declared on the options, and the rest are tested after parsing. Drawing takes one file and
// returns directly; the other two collect a report per file and print them together.
static int run(int argc, char** argv) {
    CLI::App app{
        "Prints what Ptex texture files hold or checks them, or draws the faces of one: an atlas "
        "of every face, or one face."};
    Request q;
    std::string atlasPath, pngPath;
    AtlasOptions atlas;
    int face = -1, level = 0;
    float exposure = 0;
    app.add_option("FILE", q.paths, "Ptex files")->required();
    // Registered as a flag so that its value is optional: bare, it stores "true", and as
    // --faces=3-7 it stores "3-7".
    CLI::Option* faces = app.add_flag("--faces", q.facesText,
                                      "print each face's resolution, flags and adjacency; with "
                                      "A-B only those faces (with --atlas: the faces drawn)");
    CLI::Option* fullOpt = app.add_flag("--full", q.full,
                                        "print metadata values whole (else arrays stop after 16 "
                                        "values, strings after 68 characters)");
    CLI::Option* checkOpt =
        app.add_flag("--check", q.check,
                     "check adjacency (neighbours name each other back, edge ids agree, sub-face "
                     "rules) and the mesh metadata against the faces: one line per problem");
    CLI::Option* jsonOpt = app.add_flag(
        "--json", q.json, "print what the text would say as JSON (an array for several files)");
    CLI::Option* atlasOpt =
        app.add_option("--atlas", atlasPath, "draw every face into a PNG (- for standard output)");
    app.add_option("--tile", atlas.tile, "side of a face's tile in pixels")
        ->capture_default_str()
        ->check(CLI::Range(1, kMaxTile))
        ->needs(atlasOpt);
    app.add_option("--columns", atlas.columns, "tiles per row (default: a near-square grid)")
        ->check(CLI::Range(1, kMaxImageSide))
        ->needs(atlasOpt);
    app.add_flag("--labels", atlas.labels, "draw each face id in its tile")->needs(atlasOpt);
    CLI::Option* faceOpt =
        app.add_option("--face", face, "draw one face into a PNG")->check(CLI::NonNegativeNumber);
    CLI::Option* pngOpt =
        app.add_option("--png", pngPath, "the PNG of --face (- for standard output)")
            ->needs(faceOpt);
    // --face and --png need each other, so giving either one alone is an error. --faces is barred
    // with --face but not with --atlas, where it limits the faces drawn.
    faceOpt->needs(pngOpt)->excludes(atlasOpt)->excludes(faces);
    checkOpt->excludes(faces)->excludes(fullOpt)->excludes(atlasOpt)->excludes(faceOpt);
    jsonOpt->excludes(atlasOpt)->excludes(faceOpt);
    fullOpt->excludes(atlasOpt)->excludes(faceOpt);
    app.add_option("--level", level, "with --face: the level drawn (halvings of both sides)")
        ->check(CLI::NonNegativeNumber)
        ->needs(faceOpt);
    CLI::Option* exposureOpt =
        app.add_option("--exposure", exposure, "exposure in EV for float and half data")
            ->capture_default_str();
    nameTool(app, "ptex-info");
    // "--faces A-B" takes the range; a bare "--faces" leaves the next argument alone.
    std::vector<std::string> args(argv, argv + argc);
    // Joins the range to the flag: "--faces 3-7 a.ptx" becomes "--faces=3-7 a.ptx", while "--faces
    // a.ptx" is left as it is. Counting starts at 1 to pass over the program name, and the size is
    // read afresh each round because erase shortens the list.
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--faces" && looksLikeRange(args[i + 1])) {
            args[i] += "=" + args[i + 1];
            args.erase(args.begin() + long(i) + 1);
        }
    std::vector<char*> argp;
    // These pointers reach into the strings of args, so args must not be changed until parsing is
    // done.
    for (std::string& a : args) argp.push_back(a.data());
    if (const int status = parseCommandLine(app, int(argp.size()), argp.data()); status >= 0)
        return status;
    if (q.facesText == "true") q.facesText.clear();  // a bare flag
    // Taken from the count because the text is now empty both for a bare flag and for no flag at
    // all.
    q.listFaces = faces->count() > 0;

    // NaN needs the isfinite test, since comparing it with 64 gives false.
    if (!std::isfinite(exposure) || std::fabs(exposure) > 64)
        return fail("--exposure", "must be a number from -64 to 64");
    const bool picture = atlasOpt->count() || faceOpt->count();
    if (exposureOpt->count() && !picture) return fail("--exposure", "needs --atlas or --face");
    // Without a range the defaults of 0 and -1 stay, which stand for all faces.
    if (faces->count() && !q.facesText.empty() && !parseRange(q.facesText, q.first, q.last))
        return fail("--faces " + q.facesText, "expected a face id or a range A-B with A <= B");
    if (picture && q.paths.size() > 1)
        return fail(atlasOpt->count() ? "--atlas" : "--face", "draws the faces of one file");
    // Runs before any output is opened. An empty path means that option was not given, and
    // paths[0] exists because FILE is required.
    for (const std::string* out : {&atlasPath, &pngPath}) {
        if (out->empty() || isStandardOutput(*out)) continue;
        if (sameFile(*out, q.paths[0]))
            return fail(*out, "the picture would replace the Ptex file it shows");
        if (std::string bad = extensionProblem(*out, ".png", "PNG"); !bad.empty())
            return fail(*out, bad);
    }

    if (picture) {
        atlas.firstFace = q.first;
        atlas.lastFace = q.last;
        atlas.exposure = exposure;
        return atlasOpt->count() ? drawPicture(q.paths[0], atlasPath, atlas, -1, 0, exposure)
                                 : drawPicture(q.paths[0], pngPath, atlas, face, level, exposure);
    }
    std::vector<InfoReport> reports;
    // A file that cannot be read yields a report with an error instead of stopping the loop, so
    // the remaining files are still handled.
    for (const std::string& path : q.paths) reports.push_back(reportFile(path, q));
    return printReports(reports, q) ? 0 : 1;
}

// An exception ends the tool here, not in std::terminate: on the way out the staging folder
// of an unfinished picture is removed.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "ptex-info: out of memory\n");
    } catch (const std::exception& e) {
        fprintf(stderr, "ptex-info: %s\n", e.what());
    }
    return 1;
}
