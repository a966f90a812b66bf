// Reading a whole texture through the public interface, for measures of what a read costs, and
// textures kept open for a whole run.
#pragma once

#include <string>

#include <Ptexture.h>

namespace vez::test {

// Reads every face of tex at each square level, from its full resolution down to the smallest
// (stored or computed). The buffer the data goes to is freed before it returns, so a heap count
// taken after the call sees only what the texture holds.
void readEveryLevel(PtexTexture* tex);

// The texture at `path`, opened on the first call for that path and kept open until the program
// ends, so that every benchmark on a file shares one texture; null when it does not open. Any
// thread may call it.
PtexTexture* keptOpen(const std::string& path);

}  // namespace vez::test
