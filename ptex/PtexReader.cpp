#include <Ptexture.h>

PtexTexture* PtexTexture::open(const char* path, Ptex::String& error, bool /*premultiply*/) {
    error = std::string("Can't open ptex file: ") + (path ? path : "") + "\nreader not built yet";
    return 0;
}
