// Reading a whole texture through the public interface, for measures of what a read costs.
#pragma once

#include <Ptexture.h>

namespace vez::test {

// Reads every face of tex at each square level, from its full resolution down to the smallest
// (stored or computed). The buffer the data goes to is freed before it returns, so a heap count
// taken after the call sees only what the texture holds.
void readEveryLevel(PtexTexture* tex);

}  // namespace vez::test
