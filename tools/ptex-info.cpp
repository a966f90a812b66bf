// ptex-info FILE [--faces [A-B]]: what a Ptex file holds.
// ptex-info FILE --atlas OUT.png [--tile N] [--columns N] [--faces A-B] [--labels]: its faces.
// ptex-info FILE --face N --png OUT.png [--level L]: one face.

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
#include "tools/FaceAtlas.h"
#include "tools/MeshMetadata.h"
#include "tools/OutputFile.h"
#include "tools/PtexFiles.h"
#include "tools/Quoting.h"
#include "tools/TextureSource.h"

namespace {

using vez::tools::quotedText;

template <typename T>
void printArray(const T* v, int n, const char* fmt) {
    const int shown = n < 16 ? n : 16;
    for (int i = 0; i < shown; i++) {
        printf(i ? " " : "");
        printf(fmt, v[i]);
    }
    if (shown < n) printf(" ... (%d values)", n);
}

// Keys of metadata values that did not come back from the file. After a few of them the rest
// are not asked for: each failed read costs the reader a message.
struct KeyList {
    static constexpr int kTried = 16;
    int count = 0, notRead = 0;
    std::string first;
    void add(const char* key) {
        if (count++ < 4) first += (first.empty() ? "" : ", ") + quotedText(key);
    }
};

void printMeta(PtexMetaData* m, KeyList& unreadable) {
    printf("metadata:      %d keys\n", m->numKeys());
    for (int i = 0; i < m->numKeys(); i++) {
        const char* key = "";
        Ptex::MetaDataType type = Ptex::mdt_string;
        m->getKey(i, key, type);
        printf("  %-20s %-6s ", key, Ptex::MetaDataTypeName(type));
        if (unreadable.count >= KeyList::kTried) {
            printf("(not read)\n");
            unreadable.notRead++;
            continue;
        }
        int n = 0;
        bool read = true;
        switch (type) {
            case Ptex::mdt_string: {
                const char* s = 0;
                m->getValue(i, s);
                std::string q = quotedText(s ? s : "");
                if (q.size() > 72) q = q.substr(0, 68) + "...\"";
                read = s != 0;
                if (read) printf("%s", q.c_str());
                break;
            }
            case Ptex::mdt_int8: {
                const int8_t* v;
                m->getValue(i, v, n);
                printArray(v, n, "%d");
                break;
            }
            case Ptex::mdt_int16: {
                const int16_t* v;
                m->getValue(i, v, n);
                printArray(v, n, "%d");
                break;
            }
            case Ptex::mdt_int32: {
                const int32_t* v;
                m->getValue(i, v, n);
                printArray(v, n, "%d");
                break;
            }
            case Ptex::mdt_float: {
                const float* v;
                m->getValue(i, v, n);
                const int shown = n < 16 ? n : 16;
                for (int k = 0; k < shown; k++) printf("%s%.9g", k ? " " : "", double(v[k]));
                if (shown < n) printf(" ... (%d values)", n);
                break;
            }
            case Ptex::mdt_double: {
                const double* v;
                m->getValue(i, v, n);
                printArray(v, n, "%.17g");
                break;
            }
        }
        // An array never has zero values in a file the writer made.
        if (type != Ptex::mdt_string) read = n > 0;
        if (!read) {
            printf("(unreadable)");
            unreadable.add(key);
        }
        printf("\n");
    }
}

void printFaces(PtexTexture* t, int first, int last) {
    const int nedges = t->meshType() == Ptex::mt_quad ? 4 : 3;
    printf("face list:\n");
    printf("  %6s %10s %5s %-18s %s\n", "id", "res", "flags", "", "adjacent faces (edge)");
    for (int f = first; f <= last; f++) {
        const Ptex::FaceInfo& fi = t->getFaceInfo(f);
        char res[32];
        snprintf(res, sizeof(res), "%dx%d", fi.res.u(), fi.res.v());
        std::string flags;
        if (fi.isConstant()) flags += "constant ";
        if (fi.isNeighborhoodConstant()) flags += "nbconstant ";
        if (fi.isSubface()) flags += "subface ";
        if (fi.hasEdits()) flags += "edited ";
        printf("  %6d %10s  0x%02x %-18s", f, res, fi.flags, flags.c_str());
        for (int e = 0; e < nedges; e++)
            printf(" %s=%d(%d)", Ptex::EdgeIdName(Ptex::EdgeId(e)), fi.adjface(e), fi.adjedge(e));
        printf("\n");
    }
}

void printSummary(PtexTexture* t, const std::string& path, KeyList& unreadable) {
    int maxu = 0, maxv = 0, nconst = 0, nsub = 0;
    for (int f = 0; f < t->numFaces(); f++) {
        const Ptex::FaceInfo& fi = t->getFaceInfo(f);
        if (fi.res.u() > maxu) maxu = fi.res.u();
        if (fi.res.v() > maxv) maxv = fi.res.v();
        nconst += fi.isConstant();
        nsub += fi.isSubface();
    }
    printf("file:          %s\n", path.c_str());
    printf("mesh type:     %s\n", Ptex::MeshTypeName(t->meshType()));
    printf("data type:     %s\n", Ptex::DataTypeName(t->dataType()));
    printf("channels:      %d\n", t->numChannels());
    if (t->alphaChannel() >= 0 && t->alphaChannel() < t->numChannels())
        printf("alpha channel: %d\n", t->alphaChannel());
    else
        printf("alpha channel: none\n");
    printf("faces:         %d (%d constant, %d subfaces; largest %dx%d)\n", t->numFaces(), nconst,
           nsub, maxu, maxv);
    printf("border modes:  u %s, v %s\n", Ptex::BorderModeName(t->uBorderMode()),
           Ptex::BorderModeName(t->vBorderMode()));
    printf("edge filter:   %s\n", Ptex::EdgeFilterModeName(t->edgeFilterMode()));
    printf("mip maps:      %s\n", t->hasMipMaps() ? "yes" : "no");
    printf("edits:         %s\n", t->hasEdits() ? "yes" : "no");
    const vez::tools::MeshMetadataSummary mesh = vez::tools::describeMeshMetadata(*t);
    if (!mesh.present)
        printf("mesh:          none\n");
    else
        printf("mesh:          %d vertices, %d faces, %d corners; %s\n", mesh.vertices, mesh.faces,
               mesh.corners, mesh.agrees ? "agrees with the faces" : mesh.problem.c_str());
    printMeta(t->getMetaData(), unreadable);
}

// "A-B" or "A": a range of face ids, both ends included.
bool parseRange(const std::string& text, int& first, int& last) {
    const char* s = text.c_str();
    char* end = nullptr;
    auto number = [&](const char* p, int& out) {
        if (*p < '0' || *p > '9') return false;
        errno = 0;
        const long v = strtol(p, &end, 10);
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

bool looksLikeRange(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9' &&
           s.find_first_not_of("0123456789-") == std::string::npos;
}

int fail(const std::string& what, const std::string& problem) {
    fprintf(stderr, "ptex-info: %s: %s\n", what.c_str(), problem.c_str());
    return 1;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// One line per kind of face that was not drawn from the file; true when there was none.
bool reportFaces(const std::string& path, const vez::tools::DrawReport& r) {
    if (r.damaged.count > 0)
        fprintf(stderr, "ptex-info: %s: %d %s unreadable, drawn as zeros in red frames (%s)\n",
                path.c_str(), r.damaged.count, r.damaged.count == 1 ? "face" : "faces",
                r.damaged.text().c_str());
    if (r.skipped.count > 0)
        fprintf(stderr, "ptex-info: %s: %d %s not read after %d unreadable ones (%s)\n",
                path.c_str(), r.skipped.count, r.skipped.count == 1 ? "face" : "faces",
                r.damaged.count, r.skipped.text().c_str());
    return r.damaged.count == 0 && r.skipped.count == 0;
}

}  // namespace

static int run(int argc, char** argv) {
    using namespace vez::tools;
    CLI::App app{
        "Prints what a Ptex texture file holds, or draws its faces: an atlas of every face, or "
        "one face."};
    std::string path, facesText, atlasPath, pngPath;
    AtlasOptions atlas;
    int face = -1, level = 0;
    float exposure = 0;
    app.add_option("FILE", path, "Ptex file")->required();
    CLI::Option* faces = app.add_flag("--faces", facesText,
                                      "print each face's resolution, flags and adjacency; with "
                                      "A-B only those faces (with --atlas: the faces drawn)");
    CLI::Option* atlasOpt = app.add_option("--atlas", atlasPath, "draw every face into a PNG");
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
    CLI::Option* pngOpt = app.add_option("--png", pngPath, "the PNG of --face")->needs(faceOpt);
    faceOpt->needs(pngOpt)->excludes(atlasOpt)->excludes(faces);
    app.add_option("--level", level, "with --face: the level drawn (halvings of both sides)")
        ->check(CLI::NonNegativeNumber)
        ->needs(faceOpt);
    CLI::Option* exposureOpt =
        app.add_option("--exposure", exposure, "exposure in EV for float and half data")
            ->capture_default_str();
    // "--faces A-B" takes the range; a bare "--faces" leaves the next argument alone.
    std::vector<std::string> args(argv, argv + argc);
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--faces" && looksLikeRange(args[i + 1])) {
            args[i] += "=" + args[i + 1];
            args.erase(args.begin() + long(i) + 1);
        }
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    if (const int status = parseCommandLine(app, int(argp.size()), argp.data()); status >= 0)
        return status;
    if (facesText == "true") facesText.clear();  // a bare flag

    if (!std::isfinite(exposure) || std::fabs(exposure) > 64)
        return fail("--exposure", "must be a number from -64 to 64");
    if (exposureOpt->count() && !atlasOpt->count() && !faceOpt->count())
        return fail("--exposure", "needs --atlas or --face");
    int first = 0, last = -1;
    if (faces->count() && !facesText.empty() && !parseRange(facesText, first, last))
        return fail("--faces " + facesText, "expected a face id or a range A-B with A <= B");
    for (const std::string* out : {&atlasPath, &pngPath})
        if (!out->empty() && sameFile(*out, path))
            return fail(*out, "the picture would replace the Ptex file it shows");

    if (atlasOpt->count() || faceOpt->count()) {
        const std::string& out = atlasOpt->count() ? atlasPath : pngPath;
        TextureSource source;
        std::string error;
        if (!source.open(path, error)) return fail(path, error);
        // Written beside the output and put in place only when complete.
        OutputFile file;
        if (!file.open(out, {path}, error)) return fail(out, error);
        DrawReport report;
        bool ok;
        if (atlasOpt->count()) {
            atlas.firstFace = first;
            atlas.lastFace = last;
            atlas.exposure = exposure;
            ok = writeFaceAtlas(source, atlas, file.stagingPath(), report, error);
        } else {
            ok = writeFacePng(source, face, level, exposure, file.stagingPath(), report, error);
        }
        if (!ok) {
            const std::string& staged = file.stagingPath();
            if (error.compare(0, staged.size(), staged) == 0)
                error = out + error.substr(staged.size());
            fprintf(stderr, "ptex-info: %s\n", error.c_str());
            return 1;
        }
        if (!file.commit(error)) return fail(out, error);
        return reportFaces(path, report) ? 0 : 1;
    }

    PtexFiles& files = ptexFiles(false);
    std::string error;
    PtexPtr<PtexTexture> t(files.open(path, error));
    if (!t) return fail(path, error);
    // What the reader reads in its own way (neighbours that are not faces): said, not failed.
    const std::string warnings = files.messages().takeWarnings();
    if (!warnings.empty()) fprintf(stderr, "ptex-info: %s: %s\n", path.c_str(), warnings.c_str());
    if (last >= t->numFaces())
        return fail(path,
                    "--faces " + facesText + ": the file has " + faceCountText(t->numFaces()));
    KeyList unreadable;
    printSummary(t, path, unreadable);
    if (faces->count()) printFaces(t, first, last < 0 ? t->numFaces() - 1 : last);
    // The reader's messages about what it could not read; the values it left out are named
    // below, but a metadata block that fails leaves no key to name.
    const std::string messages = files.messages().take();
    if (unreadable.count == 0 && !messages.empty())
        return fail(path, "metadata unreadable (" + messages + ")");
    if (unreadable.count == 0) return 0;
    fail(path, std::to_string(unreadable.count) +
                   (unreadable.count == 1 ? " metadata value" : " metadata values") +
                   " unreadable (" + unreadable.first + (unreadable.count > 4 ? ", ..." : "") +
                   ")");
    if (unreadable.notRead > 0)
        fail(path, std::to_string(unreadable.notRead) + " more metadata values not read after " +
                       std::to_string(unreadable.count) + " unreadable ones");
    return 1;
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
