// A plug-in style shared module with the static Ptex library linked in.
#include <Ptexture.h>

extern "C" int moduleFaceCount(const char* path) {
    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(path, error));
    return tex ? tex->numFaces() : -1;
}
