// The neighbourhood-constant face flag, set by the writer at close.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <vector>

PTEX_NAMESPACE_BEGIN

// Sets flag_nbconstant on every constant face whose surrounding faces (walked around each of
// its corners) are all constant with bitwise-identical pixels. `constdata` holds one pixel per
// face. Neighbour ids outside the faces end a walk as "not the same".
void markNeighborhoodConstant(std::vector<FaceInfo>& faces, const uint8_t* constdata, int pixelsize,
                              MeshType mt, BorderMode ubordermode, BorderMode vbordermode);

PTEX_NAMESPACE_END
