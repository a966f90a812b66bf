// ptex-info FILE [--faces]: what a Ptex file holds.

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <string>

#include <Ptexture.h>

#include "tools/CommandLine.h"
#include "tools/MeshMetadata.h"

namespace {

std::string quoted(const char* s) {
    std::string r = "\"";
    for (const char* p = s; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            r += buf;
        } else {
            r += char(c);
        }
    }
    return r + "\"";
}

template <typename T>
void printArray(const T* v, int n, const char* fmt) {
    const int shown = n < 16 ? n : 16;
    for (int i = 0; i < shown; i++) {
        printf(i ? " " : "");
        printf(fmt, v[i]);
    }
    if (shown < n) printf(" ... (%d values)", n);
}

void printMeta(PtexMetaData* m) {
    printf("metadata:      %d keys\n", m->numKeys());
    for (int i = 0; i < m->numKeys(); i++) {
        const char* key = "";
        Ptex::MetaDataType type = Ptex::mdt_string;
        m->getKey(i, key, type);
        printf("  %-20s %-6s ", key, Ptex::MetaDataTypeName(type));
        int n = 0;
        switch (type) {
            case Ptex::mdt_string: {
                const char* s = 0;
                m->getValue(i, s);
                std::string q = quoted(s ? s : "");
                if (q.size() > 72) q = q.substr(0, 68) + "...\"";
                printf("%s", q.c_str());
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
        printf("\n");
    }
}

void printFaces(PtexTexture* t) {
    const int nedges = t->meshType() == Ptex::mt_quad ? 4 : 3;
    printf("face list:\n");
    printf("  %6s %10s %5s %-18s %s\n", "id", "res", "flags", "", "adjacent faces (edge)");
    for (int f = 0; f < t->numFaces(); f++) {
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints what a Ptex texture file holds."};
    std::string path;
    bool faces = false;
    app.add_option("FILE", path, "Ptex file")->required();
    app.add_flag("--faces", faces, "also print each face's resolution, flags and adjacency");
    if (const int status = vez::tools::parseCommandLine(app, argc, argv); status >= 0)
        return status;

    Ptex::String error;
    PtexPtr<PtexTexture> t(PtexTexture::open(path.c_str(), error));
    if (!t) {
        fprintf(stderr, "ptex-info: %s\n", error.empty() ? "cannot open file" : error.c_str());
        return 1;
    }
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
    printMeta(t->getMetaData());
    if (faces) printFaces(t);
    return 0;
}
