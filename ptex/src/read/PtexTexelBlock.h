#ifndef PtexTexelBlock_h
#define PtexTexelBlock_h

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

// The texels of one face at one resolution, as stored.
struct TexelBlock {
    enum Kind : uint8_t { kConstant, kPacked, kTiled };
    Kind kind = kConstant;
    Res res;      // packed, tiled: the block's resolution; constant: (0, 0)
    Res tileres;  // tiled: the resolution of one tile
    // constant: one pixel; packed: res.size() pixels, v-major; tiled (our reader): its tiled block
    const void* data = nullptr;
    PtexFaceData* object = nullptr;  // other textures: what to release (tiled: the tiles' owner)

    bool isConstant() const { return kind == kConstant; }
    bool isPacked() const { return kind == kPacked; }
    bool isTiled() const { return kind == kTiled; }
};

PTEX_NAMESPACE_END

#endif
